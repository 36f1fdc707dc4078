#pragma once

// CCStatic: a label drawn white on black whatever the palette or style sheet around it;
// the main window and the log viewer lay it over their skin pictures. Its
// text is always plain text: it may come from a switch or a file.

#include <QLabel>

namespace corvane {

class CCStatic : public QLabel {
    Q_OBJECT
public:
    explicit CCStatic(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
