#pragma once
// Seeded faults of the line between logger and host: lost and refused commands, stray bytes, extra
// handshake stars and flipped bits. Every decision draws from one generator in a fixed order, so the
// same seed and the same commands give the same faults.

#include "SimLogger.h"
#include "SimRandom.h"

#include <QByteArray>

namespace tarvik::sim {

struct FaultOptions {
    double flipRate = 0.0;                 // per reply byte: one bit flipped
    double strayRate = 0.0;                // per reply: 1 to strayMax stray bytes in front
    int strayMax = 4;
    int answerLimit = -1;                  // commands answered before the logger falls silent; -1 never
    double questionRate = 0.0;             // per command: answered '?' instead of executed
    double dropRate = 0.0;                 // per command: lost, no reply
    int leadingStars = 0;                  // '*' bytes before every reply
    bool trailingStar = false;             // '*' after every reply
    bool trailingStarAfterRecords = false; // '*' after every reply longer than one byte
};

class FaultInjector {
public:
    FaultInjector(const FaultOptions& options, uint64_t seed);

    // What becomes of a well-formed command.
    CommandFate fateOf(const QByteArray& command);
    // The bytes that go on the line for one reply of the logger.
    QByteArray shapeReply(const QByteArray& reply);

private:
    FaultOptions options_;
    SimRandom rng_;
    int commandsSeen_ = 0;
};

} // namespace tarvik::sim
