#pragma once

#include <QPointer>
#include <QWidget>

class Asset;
class QAudioOutput;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QVideoWidget;
class TARNUpload_AppDelegate;

// Plays the imported copy of an audio or video asset. One at a time: a new
// preview replaces the asset of the open window. The asset being played is
// marked isNowPlaying.
class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    static PreviewWindow* previewAsset(Asset& asset, TARNUpload_AppDelegate& application, QWidget* parent);
    static PreviewWindow* shared();

    ~PreviewWindow() override;

    QMediaPlayer* player() const { return m_player; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PreviewWindow(TARNUpload_AppDelegate& application, QWidget* parent);
    void open(Asset& asset);
    void fitToVideo();
    void setNowPlaying(Asset* asset, bool playing);

    TARNUpload_AppDelegate& m_application;
    QMediaPlayer* m_player;
    QAudioOutput* m_audio;
    QVideoWidget* m_video;
    QPushButton* m_play;
    QSlider* m_position;
    QWidget* m_controls;
    Asset* m_asset = nullptr;
    bool m_audioOnly = false;
};
