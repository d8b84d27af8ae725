#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

namespace heltor::testing {

// The file manager's interface, as far as showing items goes. Its meta-object is compiled by the
// one test file that includes "moc_FakeFileManager.cpp".
class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

}  // namespace heltor::testing
