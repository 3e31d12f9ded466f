#pragma once
// Errors that the system raises. Each carries the German text that reaches the user through
// the program's general error report; expected failures are Boolean results instead.

#include <stdexcept>
#include <string>

namespace quorvel {

class QuorvelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A settings key could not be opened, created or written.
class RegistryError : public QuorvelError {
public:
    using QuorvelError::QuorvelError;
};

// An argument outside its allowed range (e.g. a scrambling key above 31).
class ArgumentError : public QuorvelError {
public:
    using QuorvelError::QuorvelError;
};

// A file could not be created, read or written.
class FileIoError : public QuorvelError {
public:
    using QuorvelError::QuorvelError;
};

// A value that is missing cannot be converted (e.g. an absent XML attribute read as text).
class ConversionError : public QuorvelError {
public:
    using QuorvelError::QuorvelError;
};

} // namespace quorvel
