#pragma once
// Where a Traktor volume name lies on this computer. Traktor names a file by
// its volume and a folder path with "/:" between the parts; both an entry's
// location and a playlist's key are resolved here, so that the two always
// give the same path. A volume is looked up in the "TraktorVolumes" setting
// (name to folder), then among the registered drives by folder name; any
// other volume is taken to be the root "/".

#include <QString>

#include <map>
#include <vector>

class TraktorVolumes
{
public:
    TraktorVolumes(std::map<QString, QString> settings, std::vector<QString> driveRoots);

    // The folder that `volume` stands for, without a trailing "/" ("" for the root).
    QString mountPoint(const QString& volume) const;
    // The local path of a LOCATION (VOLUME, DIR "/:Users/:dj/:", FILE), its
    // "." and ".." resolved, the name as the file system spells it
    // (foreign::spellingOnDisk). Empty, with `refusal` saying why, where it
    // can name no file (foreign::refusalOfPath).
    QString path(const QString& volume, const QString& dir, const QString& file, QString* refusal = nullptr) const;
    // The local path of a playlist's KEY ("Tracks/:Users/:dj/:a.mp3").
    QString pathOfKey(const QString& key) const;

private:
    std::map<QString, QString> m_settings;
    std::vector<QString> m_driveRoots;
};
