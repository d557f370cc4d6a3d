#pragma once
// A library as a DJ brings it to the window, made in a test home the way a
// person makes one without the window: click tracks with a chord (tagged
// FLAC files written by sox), added with tools/libjobs into the home's
// "Korvel Library" with a playlist, then analysed by tools/analysisctl so
// that every track has its tempo and key.

#include "testsupport/besideprogram.h"
#include "shelltestsupport.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace guitest
{

struct GeneratedTrack {
    const char* file;
    const char* title;
    const char* artist;
    const char* genre;
    int tempo;
    double root; // Hz of the chord's root
};

// Six tracks by six artists (the list's order is the same every run); two
// titles hold "hou".
inline const std::vector<GeneratedTrack>& generatedTracks()
{
    static const std::vector<GeneratedTrack> tracks {
        { "glass.flac", "Glass House", "Luma", "Deep House", 124, 220.0 },
        { "nation.flac", "House Nation", "Orbe", "House", 128, 246.9 },
        { "rollers.flac", "Rollers", "Kinetic", "Drum & Bass", 174, 261.6 },
        { "burner.flac", "Slow Burner", "Mara", "Downtempo", 112, 293.7 },
        { "drive.flac", "Night Drive", "Nova", "Techno", 132, 329.6 },
        { "sunrise.flac", "Sunrise", "Solis", "Trance", 138, 196.0 },
    };
    return tracks;
}

class BrowserLibrary
{
public:
    // The playlist made with the first two tracks.
    static constexpr const char* kPlaylist = "Warm up";

    explicit BrowserLibrary(const shelltest::TestHome& home)
        : m_home(home)
    {
        const QString music = musicFolder();
        QDir().mkpath(music);
        QDir().mkpath(roots());
        QStringList files;
        for (const GeneratedTrack& track : generatedTracks()) {
            files << music + QLatin1Char('/') + QLatin1String(track.file);
            write(track, files.back());
        }
        run(testsupport::besideProgram(LIBJOBS_PATH),
            QStringList { "--create" } + common()
                + QStringList { "add", "--playlist", kPlaylist, files.at(0), files.at(1) });
        run(testsupport::besideProgram(LIBJOBS_PATH), common() + QStringList { "add" } + files.mid(2));
        run(testsupport::besideProgram(ANALYSISCTL_PATH),
            QStringList { "queue" } + common() + QStringList { "--unanalyzed" });
    }

    // One more track of `beats` beats added to the library and analysed.
    QString addTrack(const GeneratedTrack& track, int beats) const
    {
        const QString file = musicFolder() + QLatin1Char('/') + QLatin1String(track.file);
        write(track, file, beats);
        run(testsupport::besideProgram(LIBJOBS_PATH), common() + QStringList { "add", file });
        run(testsupport::besideProgram(ANALYSISCTL_PATH),
            QStringList { "queue" } + common() + QStringList { "--unanalyzed" });
        return file;
    }

    // Tracks in a folder of the music folder that the library does not hold yet.
    QStringList writeLooseTracks(const QString& folderName) const
    {
        const QString folder = m_home.home() + QStringLiteral("/Music/") + folderName;
        QDir().mkpath(folder);
        static const GeneratedTrack loose[] = { { "one.flac", "Fresh One", "Kinetic", "Breaks", 130, 220.0 },
            { "two.flac", "Fresh Two", "Mara", "Breaks", 126, 246.9 } };
        QStringList files;
        for (const GeneratedTrack& track : loose) {
            files << folder + QLatin1Char('/') + QLatin1String(track.file);
            write(track, files.back());
        }
        return files;
    }

    // A folder that stands for a drive named `name` below the drive roots:
    // its own library at its root, holding one track of its own.
    QString writeDrive(const QString& name) const
    {
        const QString drive = roots() + QLatin1Char('/') + name;
        QDir().mkpath(drive + QStringLiteral("/Music"));
        static const GeneratedTrack track { "set.flac", "Drive Set", "Orbe", "House", 122, 220.0 };
        const QString file = drive + QStringLiteral("/Music/set.flac");
        write(track, file);
        run(testsupport::besideProgram(LIBJOBS_PATH),
            { "--create", "--library", drive + QStringLiteral("/Korvel Library"), "--device-roots", roots(), "add",
                file });
        return drive;
    }

    // The drive's own track (writeDrive) put into the drive's crate `crate`
    // (made when missing).
    void addToDriveCrate(const QString& drive, const QString& crate) const
    {
        run(testsupport::besideProgram(LIBJOBS_PATH),
            { "--library", drive + QStringLiteral("/Korvel Library"), "--device-roots", roots(), "add", "--crate",
                crate, drive + QStringLiteral("/Music/set.flac") });
    }

    // Tracks of the library put into its crate `crate` (made when missing).
    void addToCrate(const QString& crate, const std::vector<GeneratedTrack>& tracks) const
    {
        QStringList files;
        for (const GeneratedTrack& track : tracks)
            files << path(track);
        run(testsupport::besideProgram(LIBJOBS_PATH), common() + QStringList { "add", "--crate", crate } + files);
    }
    // Files added with libjobs, as a person adds them beside the window.
    void addFiles(const QStringList& files) const
    {
        run(testsupport::besideProgram(LIBJOBS_PATH), common() + QStringList { "add" } + files);
    }

    QString musicFolder() const { return m_home.home() + QStringLiteral("/Music/Tracks"); }
    QString library() const { return m_home.home() + QStringLiteral("/Music/Korvel Library"); }
    QString roots() const { return m_home.home() + QStringLiteral("/Drives"); }
    QString path(const GeneratedTrack& track) const
    {
        return musicFolder() + QLatin1Char('/') + QLatin1String(track.file);
    }

private:
    QStringList common() const { return { "--library", library(), "--device-roots", roots() }; }

    static void run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        // On a time-out its standard error so far tells where the run stood.
        ASSERT_TRUE(process.waitForFinished(120000))
            << program.toStdString() << " " << arguments.join(' ').toStdString()
            << " did not finish; standard error so far:\n"
            << process.readAllStandardError().toStdString();
        ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                                         << process.readAllStandardError().toStdString();
    }

    // A kick on every beat at the track's tempo (40 beats unless told) over
    // a held minor chord, tagged with its title, artist and genre.
    void write(const GeneratedTrack& track, const QString& target, int beats = 40) const
    {
        const QString beat = target + QStringLiteral(".beat.wav");
        const QString kicks = target + QStringLiteral(".beats.wav");
        const QString chord = target + QStringLiteral(".chord.wav");
        const double gap = 60.0 / track.tempo - 0.06;
        run(QStringLiteral("sox"),
            { "-R", "-n", "-r", "44100", "-c", "1", beat, "synth", "0.06", "sine", "70", "fade", "q", "0.001", "0.06",
                "0.05", "pad", "0", QString::number(gap, 'f', 5) });
        run(QStringLiteral("sox"), { "-R", beat, kicks, "repeat", QString::number(beats - 1) });
        const double length = beats * 60.0 / track.tempo;
        run(QStringLiteral("sox"),
            { "-R", "-n", "-r", "44100", "-c", "1", chord, "synth", QString::number(length, 'f', 4), "sine",
                QString::number(track.root), "sine", QString::number(track.root * 1.189), "sine",
                QString::number(track.root * 1.498), "vol", "0.2" });
        run(QStringLiteral("sox"),
            { "-R", "-m", kicks, chord, "--add-comment", QStringLiteral("TITLE=%1").arg(QLatin1String(track.title)),
                "--add-comment", QStringLiteral("ARTIST=%1").arg(QLatin1String(track.artist)), "--add-comment",
                QStringLiteral("GENRE=%1").arg(QLatin1String(track.genre)), target });
        for (const QString& part : { beat, kicks, chord })
            QFile::remove(part);
    }

    const shelltest::TestHome& m_home;
};

} // namespace guitest
