#pragma once

#include "audio_playback/audio_playback_implementation.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>

// Header-only, so that the shared test-support library links no media framework.

// The plug-in's real player, from its implementation library beside the test (a test that uses
// it depends on nelvo_audio_playback_qt).
inline // The plug-in's real player, from its implementation library beside the test.
    std::unique_ptr<AudioPlayerFactory>
    realPlayerFactory()
{
    static QLibrary library(QCoreApplication::applicationDirPath() +
                            QStringLiteral("/libnelvo_audio_playback_qt.so"));
    const auto create = reinterpret_cast<CreateAudioPlayerFactory>(
        library.resolve(kCreateAudioPlayerFactorySymbol));
    if (!create) {
        qWarning() << library.errorString();
        return nullptr;
    }
    return std::unique_ptr<AudioPlayerFactory>(create());
}

// MPEG-1 Layer III frames of silence (44.1 kHz, 128 kbit/s, mono, no CRC; 417 bytes a frame):
// all-zero side information and main data decode as silence. About 26 ms per frame.
inline QByteArray mp3Silence(int frames)
{
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0xC0);
    return frame.repeated(frames);
}

// A sound server of our own with a null sink: real decoding and timing, no hardware. It must
// run before the application object exists, which is when the media layer picks its devices.
class NullSoundServer {
public:
    bool start()
    {
        if (!m_dir.isValid()) {
            return false;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        env.insert(QStringLiteral("HOME"), m_dir.path());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        m_process.start(
            QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
             QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
             QStringLiteral("--log-level=error"), QStringLiteral("-L"),
             QStringLiteral("module-null-sink sink_name=nelvo_null"), QStringLiteral("-L"),
             QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket});
        if (!m_process.waitForStarted()) {
            std::fputs("pulseaudio must be installed (scripts/install-deps.sh)\n", stderr);
            return false;
        }
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(socket) && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        qputenv("PULSE_SERVER", "unix:" + socket.toUtf8());
        return QFile::exists(socket);
    }
    ~NullSoundServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};
