#include "Shared/TextOrder.h"

#include <QCollator>
#include <QString>

namespace heltor {

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    // A collator is costly to make and not safe to share between threads: one per thread.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                            QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
}

}  // namespace heltor
