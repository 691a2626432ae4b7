#pragma once
// How data routines report to whoever drives them (a dialog, the console, a log, a test).

#include <QString>

#include <functional>

namespace tarvik::data {

enum class MessageKind { Error, Warning, Info };

// May be empty: messages are then dropped.
using MessageSink = std::function<void(MessageKind, const QString&)>;

inline void Report(const MessageSink& sink, MessageKind kind, const QString& text) {
    if (sink) sink(kind, text);
}

}  // namespace tarvik::data
