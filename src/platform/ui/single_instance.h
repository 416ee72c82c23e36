#pragma once
// One running copy per executable: a lock file in the user's runtime folder decides who
// is first, and a local socket lets a second start ask the first to raise its window.
// Main thread only.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace zorv {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // key: what makes two starts "the same program"; by default the executable's path.
    explicit SingleInstance(QString key = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this is the only running copy (it then listens for later starts). False
    // when another copy runs: it has been asked to come to the front, and this one should end.
    bool claim();

signals:
    // A later start asked this copy to show itself.
    void activateRequested();

private:
    QString name_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace zorv
