/*
 * Copies a template byte by byte into a new array, putting each value where its numbered place
 * stands.
 */
#include "NumberedTemplate.h"

QByteArray NumberedTemplate::fill(const char *text, const QVector<QByteArray> &values)
{
    QByteArray filled;
    for (const char *c = text; *c; ++c) {
        if (c[0] == '%' && c[1] >= '1' && c[1] <= '9' && c[1] - '1' < values.size()) {
            filled += values.at(c[1] - '1');
            // Skips the digit so it is not copied as well.
            ++c;
        } else {
            filled += *c;
        }
    }
    return filled;
}
