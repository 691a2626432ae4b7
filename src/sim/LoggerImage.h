#pragma once
// A saved logger: header, clock, every sector's 64 KB (notepads included, at their addresses) and the admin
// notepad, as a text file people and tests can edit:
//
//   ; comment
//   [logger]
//   format=1
//   model=vd                        gen1, gen1-mux, rb or vd
//   clock=2024-05-01T12:00:00       the logger clock when saved
//   next-record=2024-05-01T12:15:00 when the logger records next (optional)
//   seed=1                          seed of the simulated signals (optional)
//   header=A0B1...                  the live header: 160 bytes, 320 hexadecimal digits
//   [sector 1]                      one section per sector, numbered from 1
//   00A0=8A85...                    ADDRESS=BYTES: hexadecimal, the bytes from that address on
//   [admin]                         second generation: the 64 KB admin notepad, same lines
//
// Addresses not listed hold 0xFF (erased). Saving lists 64 bytes per line and leaves erased lines out.

#include "link/LoggerHeader.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace tarvik::sim {

struct LoggerImage {
    QString model;
    QDateTime clock;
    QDateTime nextRecord;
    uint64_t seed = 1;
    link::TLoggerHeader header{};
    std::vector<QByteArray> sectors; // 65536 bytes each
    QByteArray admin;                // 65536 bytes, or empty
};

// Errors name the file and, where it applies, the line.
bool LoadLoggerImage(const QString& fileName, LoggerImage& image, QString& error);
bool SaveLoggerImage(const QString& fileName, const LoggerImage& image, QString& error);

} // namespace tarvik::sim
