/*
 * Uses a seeded random source to decide what happens to each command and how each reply looks on
 * the wire, following FaultOptions. fateOf loses a command past answerLimit or at dropRate, asks
 * for it again at questionRate, and otherwise lets it run. shapeReply adds stray and ready bytes
 * in front, flips random bits and can add a trailing ready byte.
 */
#include "FaultInjector.h"

namespace tarvik::sim {

FaultInjector::FaultInjector(const FaultOptions& options, uint64_t seed)
    : options_(options), rng_(seed ^ 0x5EEDFA17ull) {}

CommandFate FaultInjector::fateOf(const QByteArray&) {
    // A negative limit means no limit, and the counter only grows while a limit is set. With a
    // limit of 2, the third and every later command is lost.
    if (options_.answerLimit >= 0 && commandsSeen_++ >= options_.answerLimit)
        return CommandFate::Lose;
    if (rng_.chance(options_.dropRate))
        return CommandFate::Lose;
    if (rng_.chance(options_.questionRate))
        return CommandFate::AskAgain;
    return CommandFate::Execute;
}

QByteArray FaultInjector::shapeReply(const QByteArray& reply) {
    QByteArray wire;
    if (rng_.chance(options_.strayRate)) {
        // At least one stray byte is added.
        const uint32_t count = 1 + rng_.below(static_cast<uint32_t>(options_.strayMax));
        for (uint32_t i = 0; i < count; ++i) {
            // Never a handshake byte: those would change what the host does, not just garble the reply.
            char b;
            do {
                b = static_cast<char>(rng_.below(256));
            } while (b == SimLogger::kReady || b == SimLogger::kSendAgain);
            wire.append(b);
        }
    }
    // Ready bytes come after the stray bytes, just before the body.
    wire.append(QByteArray(options_.leadingStars, SimLogger::kReady));
    QByteArray body = reply;
    if (options_.flipRate > 0.0)
        for (char& b : body)
            if (rng_.chance(options_.flipRate))
                b = static_cast<char>(b ^ (1 << rng_.below(8)));
    wire.append(body);
    // The trailing ready byte comes after every reply, or only after replies longer than one byte
    // when trailingStarAfterRecords is set.
    if (options_.trailingStar || (options_.trailingStarAfterRecords && reply.size() > 1))
        wire.append(SimLogger::kReady);
    return wire;
}

} // namespace tarvik::sim
