// SPDX-License-Identifier: MIT
// vorelin: the library's five functions from the shell.
//
// Exit status: 0 success, 1 the operation failed (wrong password, damaged
// ciphertext, a record that does not open, unreadable or unwritable files,
// inputs over the size limits), 2 a usage error (bad or missing arguments,
// no way to get a password, an unset --password-env variable). Every error is
// one line on standard error. Passwords are never printed.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "demo.h"
#include "exports.h"
#include "io.h"

namespace vorelin_cli {

namespace {

constexpr std::size_t maxPasswordFileSize = 1 << 20;
constexpr const char* exitStatusText =
    "Exit status: 0 success, 1 the operation failed, 2 usage error.";
// Records and ciphertexts have no use for more than this.
constexpr std::size_t maxTextInputSize = maxCiphertextSize + (1 << 20);

// Where a subcommand's password comes from: one of the three options, or the
// terminal when standard input is one.
class PasswordSource {
 public:
  void AddTo(CLI::App& command) {
    fileOption_ =
        command
            .add_option("--password-file", file_, "Read the password from the first line of FILE")
            ->type_name("FILE");
    envOption_ = command
                     .add_option("--password-env", env_,
                                 "Take the password from the environment variable VAR")
                     ->type_name("VAR");
    directOption_ = command
                        .add_option("--password", direct_,
                                    "The password itself (for scripts: other users may see "
                                    "it in the process list)")
                        ->type_name("P");
    fileOption_->excludes(envOption_)->excludes(directOption_);
    envOption_->excludes(directOption_);
    command.footer(
        "Without a password option, the password is asked for without echo when standard "
        "input is a terminal.\n" +
        std::string(exitStatusText));
  }

  // The password; Failure or UsageError when it cannot be had.
  std::string Get() {
    if (*directOption_) {
      return direct_;
    }
    if (*fileOption_) {
      std::string text = ReadFile(file_, maxPasswordFileSize, "password file");
      std::string password(FirstLine(text));
      WipeSecret(text);
      RequireNoZeroByte(password, "the password file");
      return password;
    }
    if (*envOption_) {
      const char* value = std::getenv(env_.c_str());
      if (value == nullptr) {
        throw UsageError("--password-env: the environment variable " + env_ + " is not set");
      }
      return value;
    }
    if (StandardInputIsTerminal()) {
      return PromptPassword("Password: ");
    }
    throw UsageError(
        "no password: give --password-file FILE, --password-env VAR or --password P, or run "
        "from a terminal to be asked");
  }

  ~PasswordSource() { WipeSecret(direct_); }

 private:
  std::string file_;
  std::string env_;
  std::string direct_;
  CLI::Option* fileOption_ = nullptr;
  CLI::Option* envOption_ = nullptr;
  CLI::Option* directOption_ = nullptr;
};

// A password that is wiped when it goes out of scope.
struct Password {
  explicit Password(std::string text) : value(std::move(text)) {}
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;
  ~Password() { WipeSecret(value); }
  std::string value;
};

void Print(std::string_view text) { WriteStream(stdout, text, "standard output"); }

std::string InputFrom(const CLI::Option* fileOption, const std::string& path,
                      std::string_view what) {
  if (*fileOption) {
    return ReadFile(path, maxTextInputSize, what);
  }
  return ReadStream(stdin, maxTextInputSize, std::string(what) + " from standard input");
}

void PrintOpened(const std::optional<OpenedRecord>& opened, const std::string& format) {
  if (format == "text") {
    if (!opened) {
      Print("opened=false\n");
      return;
    }
    std::string out = "opened=true\npayload=" + opened->payload + "\nnonce=" + opened->nonce + "\n";
    const auto text = [&out](const char* name, const std::optional<std::string>& value) {
      if (value) {
        out += std::string(name) + "=" + *value + "\n";
      }
    };
    const auto number = [&out](const char* name, const std::optional<std::int32_t>& value) {
      if (value) {
        out += std::string(name) + "=" + std::to_string(*value) + "\n";
      }
    };
    text("MAC", opened->mac);
    text("IP", opened->ip);
    number("ssh", opened->ssh);
    number("brd", opened->brd);
    number("tsw", opened->tsw);
    number("ccp", opened->ccp);
    Print(out);
    return;
  }
  nlohmann::ordered_json json;
  json["opened"] = opened.has_value();
  if (opened) {
    json["payload"] = opened->payload;
    json["nonce"] = opened->nonce;
    const auto put = [&json](const char* name, const auto& value) {
      if (value) {
        json[name] = *value;
      }
    };
    put("MAC", opened->mac);
    put("IP", opened->ip);
    put("ssh", opened->ssh);
    put("brd", opened->brd);
    put("tsw", opened->tsw);
    put("ccp", opened->ccp);
  }
  // Bytes that are not UTF-8 show as U+FFFD; --format text gives them raw.
  Print(json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

void Complain(const std::string& message) {
  std::fprintf(stderr, "vorelin: %s\n", message.c_str());
}

int Run(int argc, char** argv) {
  CLI::App app{
      "Communication keys, request signatures, payload encryption and device information "
      "records, computed by the vorelin library.",
      "vorelin"};
  app.set_version_flag("--version", std::string("vorelin ") + VORELIN_TOOL_VERSION,
                       "Print the version and exit");
  app.require_subcommand(1);
  // Subcommands take their footer from the application when they are added.
  app.footer(exitStatusText);

  std::map<const CLI::App*, std::function<int()>> commands;

  // commkey
  std::string commKeyText;
  CLI::App* commkey =
      app.add_subcommand("commkey", "Communication key of TEXT: the Base64 form of its MD5 digest");
  commkey->add_option("TEXT", commKeyText, "The text")->required();
  commands[commkey] = [&] {
    Print(MakeCommKey(commKeyText) + "\n");
    return 0;
  };

  // sign
  std::string part1;
  std::string part2;
  std::string part3;
  CLI::App* sign = app.add_subcommand(
      "sign", "Request signature: HMAC-SHA256 of PART1 + PART3 + PART2 under the signing key");
  sign->add_option("PART1", part1, "First text (signed first)")->required();
  sign->add_option("PART2", part2, "Second text (signed last)")->required();
  sign->add_option("PART3", part3, "Third text (signed second)")->required();
  commands[sign] = [&] {
    Print(MakeSignature(part1, part2, part3) + "\n");
    return 0;
  };

  // encrypt
  PasswordSource encryptPassword;
  std::string encryptIn;
  CLI::App* encrypt = app.add_subcommand(
      "encrypt", "Encrypt bytes (--in FILE or standard input) under a password; prints hex");
  CLI::Option* encryptInOption =
      encrypt->add_option("--in", encryptIn, "Read the payload from FILE")->type_name("FILE");
  encryptPassword.AddTo(*encrypt);
  commands[encrypt] = [&] {
    const Password password(encryptPassword.Get());
    const std::string payload =
        *encryptInOption ? ReadFile(encryptIn, maxPayloadSize, "payload file")
                         : ReadStream(stdin, maxPayloadSize, "payload from standard input");
    Print(Encrypt(password.value, payload) + "\n");
    return 0;
  };

  // decrypt
  PasswordSource decryptPassword;
  std::string decryptHex;
  std::string decryptIn;
  std::string decryptOut;
  CLI::App* decrypt = app.add_subcommand(
      "decrypt", "Decrypt hex (HEX, --in FILE or standard input) under a password; writes bytes");
  CLI::Option* decryptHexOption = decrypt->add_option("HEX", decryptHex, "The hex ciphertext");
  CLI::Option* decryptInOption =
      decrypt->add_option("--in", decryptIn, "Read the hex ciphertext from FILE")
          ->type_name("FILE")
          ->excludes(decryptHexOption);
  CLI::Option* decryptOutOption =
      decrypt
          ->add_option("--out", decryptOut, "Write the payload to FILE instead of standard output")
          ->type_name("FILE");
  decryptPassword.AddTo(*decrypt);
  commands[decrypt] = [&] {
    const Password password(decryptPassword.Get());
    const std::string hex =
        *decryptHexOption ? decryptHex : InputFrom(decryptInOption, decryptIn, "ciphertext");
    const std::optional<std::string> payload = Decrypt(password.value, TrimSpace(hex));
    if (!payload) {
      throw Failure("decryption failed: wrong password or damaged ciphertext");
    }
    if (*decryptOutOption) {
      WriteFile(decryptOut, *payload);
    } else {
      Print(*payload);
    }
    return 0;
  };

  // seal-record
  std::string sealNonce;
  std::string sealPayload;
  CLI::App* seal = app.add_subcommand(
      "seal-record", "Make a device record data=<hex>,nonce=<NONCE> of PAYLOAD, as a device would");
  seal->add_option("--nonce", sealNonce,
                   "The record's nonce, the payload's password (not empty, no ',' or '=')")
      ->type_name("NONCE")
      ->required();
  CLI::Option* sealPayloadOption = seal->add_option(
      "PAYLOAD", sealPayload,
      "The payload, e.g. \"MAC=00:11:22:33:44:55,IP=192.0.2.7,ssh=1\"; read from standard input "
      "(less one final line end) when absent");
  commands[seal] = [&] {
    CheckNonce(sealNonce);
    const std::string payload =
        *sealPayloadOption ? sealPayload
                           : std::string(WithoutLineEnd(ReadStream(stdin, maxPayloadSize + 2,
                                                                   "payload from standard input")));
    Print(SealRecord(sealNonce, payload) + "\n");
    return 0;
  };

  // open-record
  std::string openRecordText;
  std::string openFormat = "json";
  CLI::App* openRecord = app.add_subcommand(
      "open-record", "Open a device record (RECORD or standard input); prints what it holds");
  CLI::Option* openRecordOption = openRecord->add_option(
      "RECORD", openRecordText,
      "The record; read from standard input (less one final line end) when absent");
  openRecord->add_option("--format", openFormat, "Output as JSON or as name=value lines")
      ->check(CLI::IsMember({"json", "text"}))
      ->capture_default_str();
  commands[openRecord] = [&] {
    const std::string record = *openRecordOption
                                   ? openRecordText
                                   : std::string(WithoutLineEnd(ReadStream(
                                         stdin, maxTextInputSize, "record from standard input")));
    const std::optional<OpenedRecord> opened = OpenRecord(record);
    PrintOpened(opened, openFormat);
    if (!opened) {
      throw Failure(
          "the record did not open: it has no non-empty nonce or its data does not "
          "decrypt under it");
    }
    return 0;
  };

  // demo
  CLI::App* demo =
      app.add_subcommand("demo", "Walk through the five library functions on sample values");
  commands[demo] = [] { return RunDemo(); };

  app.footer(std::string(exitStatusText) +
             "\nRun 'vorelin COMMAND --help' for a command's options.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      return app.exit(error);  // --help or --version
    }
    std::string where = "vorelin";
    for (const CLI::App* command : app.get_subcommands()) {
      where += " " + command->get_name();
    }
    Complain(error.what() + std::string(" (see '") + where + " --help')");
    return 2;
  }

  int status = 0;
  for (const auto& [command, body] : commands) {
    if (command->parsed()) {
      status = body();
    }
  }
  FinishStandardOutput();
  return status;
}

}  // namespace

}  // namespace vorelin_cli

int main(int argc, char** argv) {
  using namespace vorelin_cli;
  try {
    return Run(argc, argv);
  } catch (const UsageError& error) {
    std::fflush(stdout);
    Complain(error.what());
    return 2;
  } catch (const Failure& error) {
    std::fflush(stdout);
    Complain(error.what());
    return 1;
  } catch (const std::bad_alloc&) {
    Complain("out of memory");
    return 1;
  } catch (const std::exception& error) {
    Complain(error.what());
    return 1;
  }
}
