// SPDX-License-Identifier: MIT

package vectors

import (
	"bytes"
	"encoding/hex"
	"encoding/json"
	"errors"
	"fmt"
	"sort"
	"strings"
	"unicode/utf16"

	"example.org/vorelin"
)

// runner is this runner's name in a row's not_on.
const runner = "go"

// caseKeys are the keys of a row's expect that are compared, in order.
var caseKeys = []string{"result", "result_hex", "error", "parameter", "message"}

// parameters are the table's argument names as the module's errors name
// them, longest first, so that "part1" is not taken for a shorter name.
var parameters = []string{"signature", "password", "hexText", "payload", "record", "part1", "part2", "part3", "nonce",
	"text"}

// badRow is a row that is not an entry of the table: an unknown operation
// or argument, a missing one, a value of the wrong kind.
type badRow string

func (b badRow) Error() string { return "not an entry of vorelin-vectors/1: " + string(b) }

// rowName returns the row's name and whether this runner runs it: a row
// whose not_on names the runner is skipped and not counted.
func rowName(row any) (string, bool) {
	object, ok := row.(map[string]any)
	if !ok {
		return "", true
	}
	name, _ := object["name"].(string)
	notOn, _ := object["not_on"].(map[string]any)
	_, skipped := notOn[runner]
	return name, !skipped
}

// caseDiffers runs a row through the module's own functions and returns
// its differences from the row's expect, "KEY: expected E, got G" joined
// by "; ", or "" when there are none.
func caseDiffers(row any) string {
	object, ok := row.(map[string]any)
	if !ok {
		return badRow("not an object").Error()
	}
	expect, ok := object["expect"].(map[string]any)
	if !ok {
		return badRow("expect is not an object").Error()
	}
	answer, err := caseAnswer(object)
	if err != nil {
		return err.Error()
	}
	var found []string
	for _, key := range caseKeys {
		want, wantOK := expect[key]
		got, gotOK := answer[key]
		var same bool
		switch wantText, isText := want.(string); {
		case key == "message" && !wantOK:
			same = true // argument errors are worded in each language's own way
		case key == "message" && isText && gotOK:
			// The message ends with the table's text; "vorelin: " and the
			// parameter's name come first.
			gotText, _ := got.(string)
			same = strings.HasSuffix(gotText, wantText)
		default:
			same = wantOK == gotOK && (!wantOK || shown(want, true) == shown(got, true))
		}
		if !same {
			found = append(found, fmt.Sprintf("%s: expected %s, got %s", key, shown(want, wantOK), shown(got, gotOK)))
		}
	}
	return strings.Join(found, "; ")
}

// recordFields are an opened record's keys in the order the tool writes
// them; shown writes an object's keys in this order, others after them
// sorted.
var recordFields = []string{"payload_hex", "nonce_hex", "MAC_hex", "IP_hex", "ssh", "brd", "tsw", "ccp"}

// shown is a value as compact JSON, or "absent".
func shown(value any, present bool) string {
	if !present {
		return "absent"
	}
	object, isObject := value.(map[string]any)
	if !isObject {
		var out bytes.Buffer
		encoder := json.NewEncoder(&out)
		encoder.SetEscapeHTML(false)
		if err := encoder.Encode(value); err != nil {
			return fmt.Sprintf("%v", value)
		}
		return strings.TrimSuffix(out.String(), "\n")
	}
	keys := make([]string, 0, len(object))
	for key := range object {
		keys = append(keys, key)
	}
	rank := func(key string) int {
		for i, field := range recordFields {
			if key == field {
				return i
			}
		}
		return len(recordFields)
	}
	sort.Slice(keys, func(i, j int) bool {
		ri, rj := rank(keys[i]), rank(keys[j])
		return ri < rj || ri == rj && keys[i] < keys[j]
	})
	parts := make([]string, len(keys))
	for i, key := range keys {
		parts[i] = shown(key, true) + ":" + shown(object[key], true)
	}
	return "{" + strings.Join(parts, ",") + "}"
}

// rowArgs are a row's arguments as the module takes them: texts as Go
// strings of their UTF-8 bytes (or of UTF-16 code units decoded), the
// payload as bytes, strict as a bool.
type rowArgs struct {
	texts   map[string]string
	payload []byte
	strict  bool
}

func (a *rowArgs) text(name string) (string, error) {
	text, ok := a.texts[name]
	if !ok {
		return "", badRow("args has no " + name)
	}
	return text, nil
}

func argsOf(row map[string]any) (*rowArgs, error) {
	given, ok := row["args"].(map[string]any)
	if !ok {
		return nil, badRow("args is not an object")
	}
	args := &rowArgs{texts: map[string]string{}, strict: true}
	keys := make([]string, 0, len(given))
	for key := range given {
		keys = append(keys, key)
	}
	sort.Strings(keys)
	for _, key := range keys {
		value := given[key]
		switch {
		case key == "strict":
			if args.strict, ok = value.(bool); !ok {
				return nil, badRow("args.strict is not true or false")
			}
		case strings.HasSuffix(key, "_hex"):
			name := strings.TrimSuffix(key, "_hex")
			text, ok := value.(string)
			data, err := hex.DecodeString(text)
			if !ok || err != nil {
				return nil, badRow("args." + key + " is not hex")
			}
			if name == "payload" {
				args.payload = data
			} else if known(name) {
				args.texts[name] = string(data)
			} else {
				return nil, badRow("args." + key + " is not an argument of the table")
			}
		case strings.HasSuffix(key, "_utf16"):
			name := strings.TrimSuffix(key, "_utf16")
			if !known(name) {
				return nil, badRow("args." + key + " is not an argument of the table")
			}
			text, err := fromUTF16(value)
			if err != nil {
				return nil, badRow("args." + key + " " + err.Error())
			}
			args.texts[name] = text
		default:
			return nil, badRow("args." + key + " is not an argument of the table")
		}
	}
	return args, nil
}

// known reports whether name is one of the table's text arguments.
func known(name string) bool {
	switch name {
	case "text", "part1", "part2", "part3", "signature", "password", "hex_text", "record", "nonce":
		return true
	}
	return false
}

// fromUTF16 is the string of a list of UTF-16 code units. A Go string holds
// bytes, not code units, so a lone surrogate has no string of its own: such
// a row must name this runner in not_on.
func fromUTF16(value any) (string, error) {
	list, ok := value.([]any)
	if !ok {
		return "", errors.New("is not a list of UTF-16 code units")
	}
	units := make([]uint16, len(list))
	for i, v := range list {
		unit, ok := v.(float64)
		if !ok || unit != float64(uint16(unit)) {
			return "", errors.New("is not a list of UTF-16 code units")
		}
		units[i] = uint16(unit)
	}
	for i := 0; i < len(units); i++ {
		if utf16.IsSurrogate(rune(units[i])) {
			if i+1 < len(units) && utf16.DecodeRune(rune(units[i]), rune(units[i+1])) != '\uFFFD' {
				i++
				continue
			}
			return "", errors.New("holds a lone surrogate, which a Go string cannot (the row needs not_on.go)")
		}
	}
	return string(utf16.Decode(units)), nil
}

// caseAnswer is the module's answer to a row: the result, or the error's
// kind, the parameter an argument error names and the message.
func caseAnswer(row map[string]any) (map[string]any, error) {
	args, err := argsOf(row)
	if err != nil {
		return nil, err
	}
	var missing error
	text := func(name string) string {
		t, err := args.text(name)
		if err != nil && missing == nil {
			missing = err
		}
		return t
	}
	var result any
	key := "result"
	switch operation := row["operation"]; operation {
	case "comm_key":
		if t := text("text"); missing == nil {
			result, err = vorelin.CommKey(t)
		}
	case "signature":
		if p1, p2, p3 := text("part1"), text("part2"), text("part3"); missing == nil {
			result, err = vorelin.Signature(p1, p2, p3)
		}
	case "verify_signature":
		if p1, p2, p3, s := text("part1"), text("part2"), text("part3"), text("signature"); missing == nil {
			result, err = vorelin.VerifySignature(p1, p2, p3, s)
		}
	case "encrypt":
		if args.payload == nil && missing == nil {
			missing = badRow("args has no payload")
		}
		if p := text("password"); missing == nil {
			result, err = vorelin.Encrypt(p, args.payload)
		}
	case "decrypt":
		if p, h := text("password"), text("hex_text"); missing == nil {
			var plain []byte
			if args.strict {
				plain, err = vorelin.Decrypt(p, h)
			} else {
				plain, err = vorelin.DecryptLenient(p, h)
			}
			result, key = hex.EncodeToString(plain), "result_hex"
		}
	case "open_device_info":
		if r := text("record"); missing == nil {
			var info vorelin.DeviceInfo
			info, err = vorelin.OpenDeviceInfo(r)
			result = recordAnswer(info)
		}
	case "seal_record":
		// The record's payload is a text, given as a string.
		if args.payload == nil && missing == nil {
			missing = badRow("args has no payload")
		}
		if n := text("nonce"); missing == nil {
			result, err = vorelin.SealRecord(n, string(args.payload))
		}
	case "development_constants":
		var names []string
		if names, err = vorelin.DevelopmentConstants(); err == nil {
			result = append([]string{}, names...) // a list, empty or not: never null
		}
	default:
		return nil, badRow(fmt.Sprintf("operation %s is not one of the table's", shown(operation, operation != nil)))
	}
	if missing != nil {
		return nil, missing
	}
	if err != nil {
		return errorAnswer(err), nil
	}
	return map[string]any{key: result}, nil
}

// errorAnswer is an error as the table names it: hex (a *HexError),
// argument (ErrInvalidArgument, its parameter the name its message starts
// with after the sentinel's text) or refused (ErrFailed).
func errorAnswer(err error) map[string]any {
	var hexError *vorelin.HexError
	message := err.Error()
	switch {
	case errors.As(err, &hexError):
		return map[string]any{"error": "hex", "message": message}
	case errors.Is(err, vorelin.ErrInvalidArgument):
		answer := map[string]any{"error": "argument", "parameter": nil, "message": message}
		rest := strings.TrimPrefix(message, vorelin.ErrInvalidArgument.Error()+": ")
		for _, name := range parameters {
			if strings.HasPrefix(rest, name) {
				answer["parameter"] = name
				break
			}
		}
		return answer
	case errors.Is(err, vorelin.ErrFailed):
		return map[string]any{"error": "refused", "message": message}
	}
	return map[string]any{"error": "unexpected", "message": message}
}

// recordAnswer is an opened record as the table writes it: the fields
// present, texts as hex.
func recordAnswer(info vorelin.DeviceInfo) map[string]any {
	answer := map[string]any{"payload_hex": hex.EncodeToString(info.Payload),
		"nonce_hex": hex.EncodeToString([]byte(info.Nonce))}
	for name, value := range map[string]*string{"MAC_hex": info.MAC, "IP_hex": info.IP} {
		if value != nil {
			answer[name] = hex.EncodeToString([]byte(*value))
		}
	}
	for name, value := range map[string]*int32{"ssh": info.SSH, "brd": info.BRD, "tsw": info.TSW, "ccp": info.CCP} {
		if value != nil {
			answer[name] = *value
		}
	}
	return answer
}
