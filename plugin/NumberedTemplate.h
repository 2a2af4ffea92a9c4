#pragma once

#include <QByteArray>
#include <QVector>

// A text with numbered places, "%1" to "%9", filled in one pass: a value that holds "%2" stays
// as it is. A place without a value stays as written.
class NumberedTemplate
{
public:
    static QByteArray fill(const char *text, const QVector<QByteArray> &values);
};
