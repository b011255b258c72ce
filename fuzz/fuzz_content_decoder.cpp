// Arbitrary bytes taken as a compressed reply body, in every encoding the
// web client decodes, read whole and in pieces whose sizes the input picks.
// Beyond crashing, leaking or undefined behaviour, any input that breaks what
// the decoder promises stops the run:
//  - the output never grows past the limit by more than one byte;
//  - the decoder never keeps more than ContentDecoder::maxHeldBytes of input
//    it cannot use yet (and run-fuzz.sh gives the run a memory limit, so
//    that memory it takes in any other way stops the run too);
//  - how the body is cut into reads changes nothing: the same output, the
//    same verdict, the same completeness.

#include "net/contentdecoder.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr qint64 limit = 256 * 1024;

[[noreturn]] void broken(const char *what, const char *encoding)
{
    std::fprintf(stderr, "fuzz_content_decoder: %s (%s)\n", what, encoding);
    std::abort();
}

struct Outcome
{
    QByteArray output;
    bool decodable = true;
    bool complete = false;
};

// pieces: sizes of the reads, used in turn; empty: the body at once.
Outcome decode(const char *encoding, const QByteArray &body, const QByteArray &pieces)
{
    ContentDecoder decoder(encoding);
    Outcome outcome;
    int at = 0;
    int turn = 0;
    while (at < body.size() && outcome.decodable && outcome.output.size() <= limit) {
        const int size =
            pieces.isEmpty() ? body.size() : 1 + uchar(pieces.at(turn++ % pieces.size())) % 64;
        outcome.decodable = decoder.decode(body.mid(at, size), &outcome.output, limit);
        at += size;
        if (outcome.output.size() > limit + 1)
            broken("output grew past the limit", encoding);
        if (decoder.heldBytes() > ContentDecoder::maxHeldBytes)
            broken("the decoder keeps more input than its bound", encoding);
    }
    outcome.complete = decoder.isComplete();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The first bytes choose the read sizes, the rest is the body.
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QByteArray pieces = input.left(4);
    const QByteArray body = input.mid(4);
    for (const char *encoding : { "gzip", "deflate", "" }) {
        const Outcome whole = decode(encoding, body, QByteArray());
        const Outcome cut = decode(encoding, body, pieces);
        // Past the limit the client stops reading, so only what fits must agree.
        if (whole.output.size() > limit || cut.output.size() > limit)
            continue;
        if (whole.decodable != cut.decodable)
            broken("the verdict depends on how the body is cut", encoding);
        if (whole.decodable && whole.output != cut.output)
            broken("the output depends on how the body is cut", encoding);
        if (whole.decodable && whole.complete != cut.complete)
            broken("completeness depends on how the body is cut", encoding);
    }
    return 0;
}
