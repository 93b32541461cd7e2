#pragma once

#include "foundation/FMNumber.h"

#include <QVariant>

// A number field a record may lack: a server record without the key, a row
// whose column is NULL. It reads as its value (0 while absent); an absent
// value is written as NULL and left out of a request (an update of the row
// leaves the stored value alone), as the record always did. Assigning a
// value makes it present; a null variant makes it absent again.
template <typename T>
class FMOptionalNumber {
public:
    constexpr FMOptionalNumber() = default;
    constexpr FMOptionalNumber(T v) : m_value(v), m_present(true) {}
    FMOptionalNumber& operator=(T v) {
        m_value = v;
        m_present = true;
        return *this;
    }
    constexpr operator T() const { return m_value; }

    bool isPresent() const { return m_present; }
    void clear() { *this = FMOptionalNumber(); }

    // The value, or a null variant while absent.
    QVariant variant() const { return m_present ? QVariant::fromValue(m_value) : QVariant(); }
    // A loose value (FMNumber::fm_numberObject): a number sets it, anything
    // else (null, not a number) makes it absent.
    void setVariant(const QVariant& v) {
        const QVariant n = FMNumber::fm_numberObject(v);
        if (!n.isValid()) {
            clear();
            return;
        }
        if constexpr (std::is_same_v<T, bool>) *this = n.toDouble() != 0;
        else if constexpr (std::is_floating_point_v<T>) *this = T(n.toDouble());
        else *this = T(n.toLongLong());
    }

private:
    T m_value{};
    bool m_present = false;
};
