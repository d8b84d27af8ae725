#pragma once
#include <QLocale>

namespace heltor::testing {

// Pins Qt's default locale for one test (American English unless told otherwise), whatever the
// machine has, and puts the previous default back.
class ScopedLocale {
public:
    explicit ScopedLocale(const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates)) {
        QLocale::setDefault(locale);
    }
    ~ScopedLocale() { QLocale::setDefault(saved_); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    QLocale saved_;
};

}  // namespace heltor::testing
