#pragma once

// CDlgHelp: the about box: one picture of the edition (name, version, protocol
// version, rights notice) and an OK button. Enter and Escape close it; its
// minimised title bar reads "About Ostrel Corvane Utility". Above the rights
// notice it names the configuration folder in use, when given one.

#include "skin/skinned_dialog.h"

#include <QStringList>

namespace corvane {

class CDlgHelp : public SkinnedDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 410;
    static constexpr int kHeight = 171;

    explicit CDlgHelp(const Skin& skin, QWidget* parent = nullptr, QString configFolder = {});

    SkinButton* okButton() const { return ok_; }
    // The lines under the edition's name: its version (the one the main
    // window shows), its date in mode 1, the protocol version.
    static QStringList versionLines(const Skin& skin);

protected:
    void paintContent(QPainter& p) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString title_;
    QString configFolder_;
    SkinButton* ok_;
};

} // namespace corvane
