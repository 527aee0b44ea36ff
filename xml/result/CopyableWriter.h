#pragma once

#include "ByteSink.h"

#include <xalanc/PlatformSupport/FormatterListener.hpp>

#include <cstddef>
#include <memory>

// A result writer whose state between two events can be copied: a copy of the same settings
// takes it, writes a piece of the result from there into bytes of its own, and is compared
// with it afterwards. Pieces of one result may so be written on several threads and joined
// as the one writer would have written them, wherever each piece starts where the one before
// it ended.
class CCopyableWriter {
public:
    virtual ~CCopyableWriter() = default;
    // A writer of the same settings in this one's state, writing into `sink`.
    virtual std::unique_ptr<CCopyableWriter> Copy(CByteSink &sink) const = 0;
    virtual xalanc::FormatterListener &Listener() = 0;
    // Takes the state of `other`: this writer's copy, or one of its copies'.
    virtual void TakeState(const CCopyableWriter &other) = 0;
    // Whether the next event would be written by `other` as by this writer.
    virtual bool SameState(const CCopyableWriter &other) const = 0;
    // The bytes made so far, into the sink.
    virtual void Flush() = 0;
    // Bytes that a copy made, after the ones made so far.
    virtual void Append(const char *bytes, size_t count) = 0;
};
