#pragma once

#include <QFunctionPointer>
#include <QString>
#include <QStringList>

#include <cstdint>

// The application's loadable modules (the sound device, the keychain, the QR
// code libraries): parts that bring shared libraries with them and are not
// needed to show the first window, so they are mapped when first used
// instead of at launch.
//
// One folder is looked in: an executable of the build tree has a marker file
// next to it (kBuildTreeMarker, written by the build and never installed)
// naming the folder the build puts the modules in; any other executable, an
// installed one included, looks in <libdir>/quib. Loaded modules stay loaded
// for the process (objects they made may live until its end).
//
// A module hands over a table of plain C calls whose first member is the
// table's version (uint32_t); a table of another version than the one this
// build was made for is refused with a warning, as a missing module is.
class FMModule {
public:
    static constexpr char kBuildTreeMarker[] = "quib-build-tree";

    // The named entry point of the module `fileName` ("quib_sound.so"), or
    // null when the module is nowhere to be found or lacks it (logged).
    // Safe from any thread.
    static QFunctionPointer resolve(const QString& fileName, const char* symbol);

    // The call table handed over by the module's getter `symbol` (a
    // `const Calls* (*)()`), or null when the module is missing or the
    // table's version is not `version` (logged).
    template <class Calls>
    static const Calls* callTable(const QString& fileName, const char* symbol, uint32_t version) {
        using Getter = const Calls* (*)();
        const auto getter = reinterpret_cast<Getter>(resolve(fileName, symbol));
        const Calls* calls = getter ? getter() : nullptr;
        return accepts(fileName, calls ? &calls->version : nullptr, version) ? calls : nullptr;
    }

    // Whether a table whose version field is `found` (null: no table) is
    // the `expected` one; logs a refusal.
    static bool accepts(const QString& fileName, const uint32_t* found, uint32_t expected);

    // The folders an executable in `executableDir` looks in, in order.
    static QStringList searchFolders(const QString& executableDir);
};
