#pragma once

#include "app/MetadataWindowController.h"

#include <QDialog>
#include <QList>
#include <functional>

class Asset;
class DurationFormatter;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class TARNUpload_AppDelegate;

// The metadata editor's window: the advertising layout or the one of the
// other products, each a tab per asset kind, bound to the controller's
// records. A field edits every edited asset of its tab's kind; a field whose
// assets differ shows the localised "-multiple values-" until it is typed in.
class MetadataEditor : public QDialog {
    Q_OBJECT

public:
    static MetadataEditor* sharedMetadataWindowControllerWithSelectedAssets(const QList<Asset*>& selected,
                                                                            const QList<Asset*>& allAssets,
                                                                            int productType,
                                                                            TARNUpload_AppDelegate& application,
                                                                            QWidget* parent);
    static MetadataEditor* shared();

    ~MetadataEditor() override;

    MetadataWindowController& controller() { return m_controller; }
    // The tab view of the layout in use.
    QTabWidget* tabView() const;
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* nextButton() const { return m_next; }
    // The line edit or pop-up of a field of the tab in use, by attribute key.
    QWidget* field(MetadataWindowController::Tab tab, const QString& key) const;

    void saveAction();
    void cancelAction();
    void editPreviousAssetAction();
    void editNextAssetAction();

    void reject() override;
    void done(int result) override;

private:
    struct Binding;

    MetadataEditor(TARNUpload_AppDelegate& application, QWidget* parent);
    QTabWidget* makeLayout(bool advertising);
    QWidget* makeTab(MetadataWindowController::Tab tab, bool advertising);
    void addText(QWidget* page, MetadataWindowController::Tab tab, const QString& label, const QString& key,
                 std::function<QString(const Asset&)> get, std::function<void(Asset&, const QString&)> set);
    void formatAsDuration(QLineEdit* line, const DurationFormatter& formatter);
    void addChoice(QWidget* page, MetadataWindowController::Tab tab, const QString& label, const QString& key,
                   std::function<QStringList()> entries, std::function<QString(const Asset&)> get,
                   std::function<void(Asset&, const QString&)> set,
                   std::function<QString(const QString&)> entryLabel = {});
    QList<Asset*> assetsOf(MetadataWindowController::Tab tab) const;
    void reloadFields();
    void finishEditing();
    void presentError(const QString& error);
    void saveFrame();

    TARNUpload_AppDelegate& m_application;
    MetadataWindowController m_controller;
    QStackedWidget* m_layouts = nullptr;
    QTabWidget* m_musicTabView = nullptr;
    QTabWidget* m_advertisingTabView = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QList<Binding*> m_bindings;
    bool m_loading = false;
    bool m_finished = false;
};
