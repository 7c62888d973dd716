#pragma once

#include "form/catview.h"

#include <QString>

namespace cat {

// Reads the radio's CAT dialect: assembles answers from the VFO port's chunks, and shows "IF"
// and "FB" answers as frequencies and lamps.
class CatDisplay {
public:
    explicit CatDisplay(const form::CatView &form) : m_form(form) {}

    // Longest text held while no ";" comes: beyond it the oldest text is dropped.
    static constexpr int kMaxHeld = 4096;

    // Appends the chunk; returns everything up to and including the last ";" held, or
    // "incomplete". Nothing held is ever dropped by a result.
    QString parsecat(const QString &catstring);
    void update(const QString &text);

    // "014025.00" from the digits of an answer at position p, with the RTTY offset applied.
    QString frequencyAt(const QString &text, int p) const;

private:
    void modeLamp(QChar digit);

    form::CatView m_form;
    QString m_returnstring; // CAT text collected for the next result
};

} // namespace cat
