#pragma once
// A system library opened on first use. The PostgreSQL client and the mail client bring the Kerberos, LDAP
// and TLS libraries with them; linked, every start of every program loads them, though only a shared
// archive or a notification e-mail ever calls them.

#include <QFunctionPointer>
#include <QString>

#include <initializer_list>
#include <utility>

namespace tarvik::platform {

struct TLibrarySymbol {
    const char* Name;
    QFunctionPointer* Slot;
};

// Opens `fileName` (a versioned name such as "libpq.so.5") for the rest of the program and fills every
// slot; false with *error naming the library and what is missing, every slot then null.
bool OpenSystemLibrary(const char* fileName, std::initializer_list<TLibrarySymbol> symbols, QString* error);

} // namespace tarvik::platform

// For a table of function pointers declared as `decltype(&::name) name = nullptr;`.
// clang-format off
#define TARVIK_LIBRARY_SYMBOL(table, name) \
    ::tarvik::platform::TLibrarySymbol{#name, reinterpret_cast<QFunctionPointer*>(&(table).name)}
// clang-format on
