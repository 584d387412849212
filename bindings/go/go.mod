module example.org/vorelin

go 1.19
