/*
 * captured_output.h - what vorpcheck-cli's writers put in an output that
 * writes nowhere, and the one expectation that differs by platform.
 */
#ifndef TESTS_VORPCHECK_CLI_CAPTURED_OUTPUT_H
#define TESTS_VORPCHECK_CLI_CAPTURED_OUTPUT_H

#include <string>

#include "rows.h"

#ifdef _WIN32
#define NATIVE_OR_WIN32(native, win32) win32
#else
#define NATIVE_OR_WIN32(native, win32) native
#endif

/* An output with no handle: its buffer is the text (a test writes less
 * than one buffer). */
class Captured
{
  public:
    Captured() : output_(new vorpcheck::Output{}) {}
    ~Captured() { delete output_; }
    Captured(const Captured &) = delete;
    Captured &operator=(const Captured &) = delete;
    vorpcheck::Output *get() { return output_; }
    std::string Text() const { return std::string(output_->buffer, output_->used); }

  private:
    vorpcheck::Output *output_;
};

#endif
