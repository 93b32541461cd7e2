#pragma once

#include <QFunctionPointer>
#include <QString>

// The application's loadable modules (the sound device, the keychain, the QR
// code libraries): parts that bring shared libraries with them and are not
// needed to show the first window, so they are mapped when first used
// instead of at launch.
// A module is looked for beside the executable, in the installed library
// folder and in the build tree; fixed places only. Loaded modules stay loaded
// for the process (objects they made may live until its end).
class FMModule {
public:
    // The named entry point of the module `fileName` ("quib_sound.so"), or
    // null when the module is nowhere to be found or lacks it (logged).
    // Safe from any thread.
    static QFunctionPointer resolve(const QString& fileName, const char* symbol);
};
