#pragma once

// Pieces the administration screens share: labels for server text, the busy bar, the pair of
// banners their requests report in, and the search-and-list column of the list screens.
#include "ui/banner.h"

#include <QColor>
#include <QString>
#include <exception>

class AdminRequests;
class CardListView;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;
class Screen;

namespace AdminKit {

// How much of the "Exception: " wording a screen's banner leaves out.
enum class ExceptionWord {
    // The first one that starts a word, as every screen's banner does.
    Leading,
    // That one and then the first one left anywhere, even inside a word ("ClientException: "):
    // the user administration screens have always shown their failures so.
    Any,
};
// The failure's text as a banner shows it, without any secret the program holds (the session
// token, the administration token, the scanner keys).
QString failureText(const std::exception& e, ExceptionWord drop = ExceptionWord::Leading);

// A centred hint in the dim colour of hints: a gate, an empty pane.
QLabel* centredText(const QString& text, QWidget* parent);

// The administration tools' dark page, without the theme's background picture.
void solidBackground(Screen* screen, const QColor& color);

// The error banner and the success (or info) banner of a screen's requests, each shown only
// while it has a text.
struct StatusBanners {
    Banner* error = nullptr;
    Banner* message = nullptr;

    void addTo(QBoxLayout* layout, QWidget* parent,
               Banner::Kind messageKind = Banner::Kind::Success);
    void show(const AdminRequests& requests) const;
};

// The column of a list screen: the screen's own controls, a search field, the banners, then the
// list, stretched.
struct SearchColumn {
    QWidget* body = nullptr;
    QVBoxLayout* column = nullptr;
    QLineEdit* search = nullptr;
    StatusBanners banners;

    // An empty column; the controls go in first, then addSearch().
    static SearchColumn make();
    void addSearch(const QString& placeholder);
    void addList(QWidget* list);
};

// A card list whose column lets the page's background through, its empty text a dim hint.
CardListView* cardListView(QWidget* parent = nullptr);
// A column at the top of a card list, above its error banner and its cards, for the controls
// and summaries that scroll with the cards.
QVBoxLayout* listHeader(CardListView* list);

} // namespace AdminKit
