#pragma once
// How an analyser process proves it is one the program started: the program
// puts a random 128-bit token into the process's environment (never on its
// command line, which other users can read); the analyser's first message is
// a hello carrying it, compared in constant time.

#include <QByteArray>

namespace analyzerhandshake
{

// The environment variable holding the token as 32 hexadecimal digits.
constexpr const char* kTokenVariable = "ULVO_ANALYZER_TOKEN";
constexpr int kTokenSize = 16;
// How long a new connection may take to say hello before it is closed.
constexpr int kHelloTimeoutMs = 5000;

// A fresh token from the system's random source.
QByteArray newToken();
// Whether the two are equal, taking the same time whichever bytes differ.
bool tokensMatch(const QByteArray& a, const QByteArray& b);
// The token this process was given, removed from its environment; empty
// when there was none or it is malformed.
QByteArray takeTokenFromEnvironment();

} // namespace analyzerhandshake
