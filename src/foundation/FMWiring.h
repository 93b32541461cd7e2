#pragma once

// How a lower layer reaches what is built above it: the layer owns an
// interface, the layer above implements it, and the application's
// composition (src/app) installs the implementation. Each interface type has
// one slot; an empty slot answers the interface's `fallback()` (quiet
// defaults, so a library runs on its own in tools and tests).
//
// Slots are read and written on the main thread only (see
// docs/ARCHITECTURE.md, Threading); a read is a plain pointer load.
template <class Interface>
class FMWired {
public:
    static Interface& get() {
        Interface* impl = slot();
        return impl ? *impl : Interface::fallback();
    }
    // The installed implementation, or null when the slot is empty.
    static Interface* current() { return slot(); }
    // Installs `impl` (not owned; null empties the slot).
    static void set(Interface* impl) { slot() = impl; }

private:
    static Interface*& slot() {
        static Interface* impl = nullptr;
        return impl;
    }
};

// Installs an implementation for the guard's lifetime and puts the previous
// one back when it ends: how tests install fakes without leaving state behind.
template <class Interface>
class FMScopedWiring {
public:
    explicit FMScopedWiring(Interface* impl) : m_previous(FMWired<Interface>::current()) {
        FMWired<Interface>::set(impl);
    }
    ~FMScopedWiring() { FMWired<Interface>::set(m_previous); }
    FMScopedWiring(const FMScopedWiring&) = delete;
    FMScopedWiring& operator=(const FMScopedWiring&) = delete;

private:
    Interface* m_previous;
};
