#pragma once

// Where the crypto library is opened on its first call (see the .cpp): lets
// a caller tell whether it has been yet.
namespace FMCryptoEntryPoints {

// Whether this build opens the library on its first call (x86-64 builds).
bool opensOnFirstCall();

// True once a crypto call has opened the library; always true where the
// library is linked with the executable.
bool libraryLoaded();

} // namespace FMCryptoEntryPoints
