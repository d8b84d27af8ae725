#pragma once
#include <QLocale>

#include <clocale>
#include <string>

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

// Sets the C library's locale (what printf and strtod read) for one test and puts the previous
// one back. applied() is false when this machine does not have the locale.
class ScopedCLocale {
public:
    explicit ScopedCLocale(const char* name) {
        if (const char* previous = std::setlocale(LC_ALL, nullptr)) saved_ = previous;
        applied_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedCLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

    bool applied() const { return applied_; }

private:
    std::string saved_ = "C";
    bool applied_ = false;
};

}  // namespace heltor::testing
