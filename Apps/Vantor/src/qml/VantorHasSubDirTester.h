#pragma once
// A QML element that tells whether a folder has a subfolder, without blocking
// the interface: the check runs on a worker thread. hasSubDir reads true at
// once for a new folder and turns false when the check finds none.

#include <QFuture>
#include <QObject>
#include <QPair>
#include <QString>

class VantorHasSubDirTester : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool hasSubDir READ hasSubDir NOTIFY hasSubDirChanged)

public:
    // The examined folder and whether it has a subfolder.
    using Result = QPair<QString, bool>;

    explicit VantorHasSubDirTester(QObject* parent = nullptr);
    ~VantorHasSubDirTester() override;

    QString path() const { return m_path; }
    bool hasSubDir() const { return m_hasSubDir; }

public slots:
    void setPath(QString path);
    void setHasSubDir(bool hasSubDir);

signals:
    void pathChanged(QString path);
    void hasSubDirChanged(bool hasSubDir);

private:
    void onSubDirCheckDone(VantorHasSubDirTester::Result result);

    QString m_path;
    bool m_hasSubDir = false;
    QFuture<Result> m_pendingCheck;
};

Q_DECLARE_METATYPE(VantorHasSubDirTester::Result)
