/*
 * Walks the name and pattern pairs between the bars and rebuilds each as one Qt entry.
 */
#include "ui/FileFilter.h"

#include <QStringList>

namespace orvanel {

QString QtFileFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList entries;
    // The empty name after the closing "||" ends the loop, as does a name with no pattern after
    // it.
    for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        if (patterns == "*.*") patterns = "*";
        QString name = parts[i];
        const qsizetype open = name.lastIndexOf('(');
        if (open >= 0) name.truncate(open);
        entries << name.trimmed() + " (" + patterns + ")";
    }
    return entries.join(";;");
}

}  // namespace orvanel
