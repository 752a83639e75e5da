/*
 * Prints Qt values through PrintTo overloads, which GoogleTest finds by argument-dependent lookup
 * because they share the global namespace with the Qt types; a rectangle prints as (8, 8) 300 x
 * 300.
 */
#pragma once
// Readable failure messages for Qt values in GoogleTest assertions.

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) { *out << '[' << list.join(", ").toStdString() << ']'; }
inline void PrintTo(const QPoint& p, std::ostream* out) { *out << '(' << p.x() << ", " << p.y() << ')'; }
inline void PrintTo(const QRect& r, std::ostream* out) {
    *out << '(' << r.x() << ", " << r.y() << ") " << r.width() << " x " << r.height();
}
