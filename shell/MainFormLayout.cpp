// The main window's controls and where they sit: the fixed layout of the
// window, its three columns and the row of links below them.
#include "shell/MainForm.h"

#include "engine/Conditions.h"
#include "engine/DailyTally.h"
#include "shell/Promotions.h"
#include "shell/StatisticsForm.h"
#include "widgets/FramedGroupBox.h"
#include "widgets/Gradient.h"
#include "widgets/LinkLabel.h"
#include "widgets/PictureLink.h"
#include "widgets/ProgramFont.h"
#include "widgets/Surfaces.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

#include <array>

namespace pgm::shell {
namespace {

// Makes a captioned frame owned by `parent`, so Qt deletes it with the window; `geometry` is in
// the parent's coordinates.
widgets::TFramedGroupBox* GroupBox(QWidget* parent, const QString& caption, const QRect& geometry)
{
    auto* box = new widgets::TFramedGroupBox(caption, parent);
    box->setGeometry(geometry);
    return box;
}

// Sets the geometry and, unless `hint` is empty, the tool tip, then returns the same pointer as
// its own type T, so a control can be made, placed and stored in one expression.
template <typename T> T* Place(T* widget, const QRect& geometry, const QString& hint = QString())
{
    widget->setGeometry(geometry);
    if (!hint.isEmpty())
        widget->setToolTip(hint);
    return widget;
}

// The three buttons below a list: check all, check none, delete the selected.
// The texts carry their mnemonics: the two lists' rows must not share them.
void ListButtons(QWidget* box, const QString& deleteHint, const std::array<QString, 3>& texts,
                 QPushButton*& all, QPushButton*& none, QPushButton*& remove)
{
    // The row sits at y 510, just below both lists, which end at y 504 (64 + 440 and 82 + 422).
    // The x positions step by width plus 5: 8, then 83, then 158, and the last button's right edge
    // at 158 + 75 = 233 lines up with the lists' right edge, 8 + 225.
    all = Place(new QPushButton(texts[0], box), QRect(8, 510, 70, 28),
                QStringLiteral("Alle aktivieren"));
    none = Place(new QPushButton(texts[1], box), QRect(83, 510, 70, 28),
                 QStringLiteral("Keine aktivieren"));
    remove = Place(new QPushButton(texts[2], box), QRect(158, 510, 75, 28), deleteHint);
}

// Places a row of controls side by side from `left`, each as wide as its
// text needs, with a small gap between them. Where the program's font is
// wider than the row has room for, the row's font shrinks a pixel at a time,
// so no control touches the next or the frame.
void FitRow(std::initializer_list<QWidget*> row, int left, int right)
{
    // The row's needed width starts with its gaps, one fewer than the controls: three controls
    // give 8 pixels of gaps before any text.
    constexpr int Gap = 4;
    // Each pass sets an absolute pixel size taken from the program font, not from the control's
    // current font, so the steps do not compound. At most three pixels are taken off, because the
    // loop ends at shrink 3 whether or not the row fits.
    for (int shrink = 0; shrink <= 3; ++shrink) {
        int width = Gap * (static_cast<int>(row.size()) - 1);
        for (QWidget* w : row) {
            if (shrink > 0) {
                QFont font = w->font();
                font.setPixelSize(widgets::ProgramFont().pixelSize() - shrink);
                w->setFont(font);
            }
            width += w->sizeHint().width();
        }
        // For example, with left 4 and right 285, if the hints add up to 290 the total is 4 + 298
        // = 302, more than 285, so another pass shrinks the fonts; as soon as the sum fits, the
        // current fonts stay.
        if (left + width <= right || shrink == 3)
            break;
    }
    // The hints are read again after the last font change. Only x and width change: each control
    // keeps the y and height that Place gave it, so a row placed at y 126 stays on that line.
    int x = left;
    for (QWidget* w : row) {
        const int width = w->sizeHint().width();
        w->setGeometry(x, w->y(), width, w->height());
        x += width + Gap;
    }
}

} // namespace

// The window's font is set before any child exists, so every control made below inherits it;
// FitRow shrinks fonts relative to the same program font. The fixed 799 by 583 size holds three
// columns, left 8 to 249, middle 256 to 545 and right 552 to 793, which all end at y 555, plus the
// row of links at y 558 to 580.
void TMainForm::BuildControls()
{
    setFont(widgets::ProgramFont());
    setWindowTitle(QStringLiteral("PGM"));
    setWindowIcon(ProgramIcon());
    setFixedSize(799, 583);
    // Made first, the gradient is the lowest of the window's child widgets, and every control
    // created afterwards is drawn above it.
    Background = new widgets::TGradient(this);
    Background->SetStyle(widgets::TGradient::grVertical);
    widgets::FollowPalette(*Background);

    widgets::TFramedGroupBox* folders =
        GroupBox(this, QStringLiteral("Überwachte Verzeichnisse "), QRect(8, 8, 241, 547));
    BitBtn1 =
        Place(new QPushButton(QStringLiteral("Zu überwachenden &Pfad wählen"), folders),
              QRect(8, 18, 225, 40), QStringLiteral("Wählen Sie den zu überwachenden Pfad aus"));
    // The list is 440 high from y 64, so it ends at 504 and leaves room for the button row at 510.
    FolderCheckListBox = Place(new CheckListView(folders), QRect(8, 64, 225, 440));
    ListButtons(folders,
                QStringLiteral("Löscht das aktuell selektierte Verzeichnis aus der Überwachung"),
                {QStringLiteral("&Alle"), QStringLiteral("&Keine"), QStringLiteral("&Löschen")},
                PathMarkAllBtn, PathMarkNoneBtn, PathDeleteBtn);

    widgets::TFramedGroupBox* filters =
        GroupBox(this, QStringLiteral("Dateifilter "), QRect(552, 8, 241, 547));
    OpenFilterButton =
        Place(new QPushButton(QStringLiteral("&Datei wählen"), filters), QRect(8, 18, 225, 28),
              QStringLiteral("Wählen Sie den zu löschenden Dateityp aus!"));
    // Return in this field runs the same handler as the button beside it (see ConnectHandlers). It
    // is narrow because it takes a single extension.
    ExtensionEdit = Place(new QLineEdit(filters), QRect(8, 52, 52, 24));
    ExtensionButton =
        Place(new QPushButton(QStringLiteral("Dateierweiterung &hinzufügen"), filters),
              QRect(66, 52, 167, 24),
              QStringLiteral("Geben Sie in das Eingabefeld eine Dateierweiterung\r\nein, ohne "
                             "Sonderzeichen oder Wildcards (*)."));
    FileCheckListBox = Place(new CheckListView(filters), QRect(8, 82, 225, 422));
    ListButtons(filters,
                QStringLiteral("Löscht die aktuell selektierte Datei/Filter aus der Überwachung"),
                {QStringLiteral("All&e"), QStringLiteral("Kei&ne"), QStringLiteral("Lö&schen")},
                FilterAddAllBtn, FilterAddNoneBtn, FilterDeleteBtn);

    // Single selection means SelectedRow finds at most one row for the delete buttons. With no
    // edit triggers the texts cannot be changed in place; check marks still change through the
    // model and are saved by its CheckStateEdited connection.
    for (QListView* list : {FolderCheckListBox, FileCheckListBox}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    // Qt's setModel does not take ownership: the list models are members of the form, and the
    // views only show them.
    FolderCheckListBox->setModel(&WatchFolderList);
    FileCheckListBox->setModel(&FilterList);

    widgets::TFramedGroupBox* actions =
        GroupBox(this, QStringLiteral("Programmfunktionen "), QRect(256, 8, 289, 129));
    QFont bold = widgets::ProgramFont();
    bold.setBold(true);
    StartButton =
        Place(new QPushButton(QStringLiteral("&Jetzt ausführen"), actions), QRect(8, 18, 132, 32),
              QStringLiteral("Hier starten Sie die Ausführung des Programms"));
    AbortButton =
        Place(new QPushButton(QStringLiteral("Abbre&chen"), actions), QRect(149, 18, 132, 32),
              QStringLiteral("Hier kann die Ausführung unterbrochen werden"));
    StartButton->setFont(bold);
    AbortButton->setFont(bold);
    AbortButton->setEnabled(false);
    PreviewButton =
        Place(new QPushButton(QStringLiteral("&Vorschau…"), actions), QRect(8, 54, 100, 28),
              QStringLiteral("Zeigt, was ein Lauf jetzt entfernen würde"));
    // Like every handler in ConnectHandlers, this one runs through RunHandler rather than being
    // called directly from the signal.
    connect(PreviewButton, &QPushButton::clicked, this,
            [this] { RunHandler([this] { PreviewButtonClick(); }); });
    UndoButton = Place(new QPushButton(QStringLiteral("Letzten Lauf &rückgängig machen"), actions),
                       QRect(113, 54, 168, 28));
    connect(UndoButton, &QPushButton::clicked, this,
            [this] { RunHandler([this] { UndoButtonClick(); }); });
    WatchRunsForPreview();
    ActivateCheckBox =
        Place(new QCheckBox(QStringLiteral("automatische Aus&führung aktivieren"), actions),
              QRect(8, 88, 273, 18), QStringLiteral("Aktiviert die automatische Ausführung"));
    ActivateCheckBox->setFont(bold);
    // The starting text is the one Timer1Timer writes while automatic execution is off, so the
    // label reads the same before the first tick as after it.
    CountDownlabel =
        Place(new QLabel(QStringLiteral("automatische Ausführung deaktiviert"), actions),
              QRect(8, 108, 273, 16));
    // It shows file names, which may carry markup: never rich text.
    CountDownlabel->setTextFormat(Qt::PlainText);
    CountDownlabel->setAutoFillBackground(true);

    widgets::TFramedGroupBox* options =
        GroupBox(this, QStringLiteral("Programmoptionen "), QRect(256, 137, 289, 176));
    MinimiertCheckBox = Place(new QCheckBox(QStringLiteral("Programm &minimiert starten"), options),
                              QRect(8, 18, 200, 18),
                              QStringLiteral("Das Programm ist beim Start direkt minimiert"));
    LogCheckBox =
        Place(new QCheckBox(QStringLiteral("Lo&gdatei schreiben"), options), QRect(8, 38, 140, 18),
              QStringLiteral("Eine detaillierte Logdatei wird geschrieben"));
    LinkLabel2 = new widgets::TLinkLabel(QStringLiteral("Log anzeigen"), options);
    LinkLabel2->move(160, 40);
    LinkLabel2->setToolTip(QStringLiteral("Zeigt die aktuelle Logdatei an!"));
    LinkLabel2->SetTransparent(true);
    connect(LinkLabel2, &widgets::TLinkLabel::clicked, this,
            [this] { RunHandler([this] { LinkLabel2Click(); }); });
    MessagesCheckbox = Place(
        new QCheckBox(QStringLiteral("Benachrichtigungen beim Programmlauf an&zeigen"), options),
        QRect(8, 58, 275, 18),
        QStringLiteral(
            "Zeigt während des Programmlaufs \r\nBenachrichtigungen über der Taskleiste an"));
    MinimiertStartCheckBox =
        Place(new QCheckBox(QStringLiteral("Programm mit der Anmeldung s&tarten"), options),
              QRect(8, 78, 240, 18),
              QStringLiteral("Programm bei der Anmeldung am Desktop automatisch mitstarten"));
    // "10" only holds until ReadSettings writes the stored interval here. Because that goes
    // through textChanged, ZeitintervallEditChange checks it, and the value is in minutes, which
    // IntervalSeconds multiplies by 60.
    ZeitintervallEdit =
        Place(new QLineEdit(QStringLiteral("10"), options), QRect(8, 100, 40, 20),
              QStringLiteral("Zeitintervall in Minuten, in dem das \r\nProgramm bei "
                             "automatischer Ausführung\r\ngestartet wird."));
    auto* label1 =
        Place(new QLabel(QStringLiteral(
                             "Zeitintervall, in dem das Programm ausgeführt werden soll (Minuten)"),
                         options),
              QRect(53, 97, 230, 28));
    label1->setWordWrap(true);
    auto* lbl1 = Place(new QLabel(QStringLiteral("Aktion:"), options), QRect(4, 127, 34, 18));
    // Both radio buttons have the same parent, so Qt makes them exclusive: checking one clears the
    // other, and only the newly checked one passes the `checked` test in ConnectHandlers.
    DirectDeleteRB = Place(new QRadioButton(QStringLiteral("d&irekt löschen"), options),
                           QRect(37, 126, 86, 18), QStringLiteral("Löscht die Datei direkt!"));
    TrashcanRB =
        Place(new QRadioButton(QStringLiteral("in den Papierk&orb verschieben"), options),
              QRect(123, 126, 164, 18), QStringLiteral("Verschiebt die Datei in den Papierkorb!"));
    // The default before the settings load; ReadSettings then checks TrashcanRB for any nonzero
    // stored method and DirectDeleteRB otherwise.
    DirectDeleteRB->setChecked(true);
    ApplySurfaces();
    // Replaces the x and width that Place gave these three with widths from their texts, between x
    // 4 and the frame width minus 4, which is 285 for a 289-wide box.
    FitRow({lbl1, DirectDeleteRB, TrashcanRB}, 4, options->width() - 4);
    // The conditions every run obeys, and the line that states them.
    ConditionsButton =
        Place(new QPushButton(QStringLiteral("&Bedingungen…"), options), QRect(8, 148, 92, 24),
              QStringLiteral("Mindestalter, Mindestgröße und Ausnahmen für jeden Lauf"));
    // Sits to the right of the button: 105 + 178 = 283, inside the 289-wide frame. Word wrap lets
    // the two lines of its 28-pixel height take longer condition texts.
    ConditionsLabel = Place(new QLabel(options), QRect(105, 146, 178, 28));
    // It shows exception names, which may carry markup: never rich text.
    ConditionsLabel->setTextFormat(Qt::PlainText);
    ConditionsLabel->setWordWrap(true);
    connect(ConditionsButton, &QPushButton::clicked, this,
            [this] { RunHandler([this] { ConditionsButtonClick(); }); });

    BuildPromotions();
    BitBtn2 = Place(new QPushButton(QStringLiteral("&Updatecheck"), this), QRect(128, 558, 100, 22),
                    QStringLiteral("Überprüfung, ob Ihre derzeitige Version aktuell ist"));
    BitBtn2->setEnabled(false); // until the update window is given
    connect(BitBtn2, &QPushButton::clicked, this,
            [this] { RunHandler([this] { BitBtn2Click(); }); });
    // Shown once an update component is given (builds with the maker's key).
    UpdateAtStartCheckBox =
        Place(new QCheckBox(QStringLiteral("Beim Start nach Updates suchen"), this),
              QRect(234, 560, 190, 18),
              QStringLiteral("Sucht bei jedem Programmstart einmal nach einer neueren Version"));
    // It starts checked and hidden; ReadSettings then sets the stored choice. It is connected to
    // `clicked`, which Qt emits only for user actions, so that setChecked call does not run the
    // handler, unlike the `toggled` boxes in ConnectHandlers.
    UpdateAtStartCheckBox->setChecked(true);
    UpdateAtStartCheckBox->hide();
    connect(UpdateAtStartCheckBox, &QCheckBox::clicked, this,
            [this] { RunHandler([this] { UpdateAtStartCheckBoxClick(); }); });

    // The buttons carry pictures, as the platform's picture buttons do.
    const std::pair<QPushButton*, QStyle::StandardPixmap> glyphs[] = {
        {BitBtn1, QStyle::SP_DirOpenIcon},
        {PathMarkAllBtn, QStyle::SP_DialogApplyButton},
        {PathMarkNoneBtn, QStyle::SP_DialogResetButton},
        {PathDeleteBtn, QStyle::SP_TrashIcon},
        {OpenFilterButton, QStyle::SP_FileIcon},
        {ExtensionButton, QStyle::SP_FileDialogNewFolder},
        {FilterAddAllBtn, QStyle::SP_DialogApplyButton},
        {FilterAddNoneBtn, QStyle::SP_DialogResetButton},
        {FilterDeleteBtn, QStyle::SP_TrashIcon},
        {StartButton, QStyle::SP_MediaPlay},
        {AbortButton, QStyle::SP_MediaStop},
        {PreviewButton, QStyle::SP_FileDialogContentsView},
        {BitBtn2, QStyle::SP_BrowserReload}};
    // Each button takes the current style's standard icon for its paired pixmap.
    for (const auto& [button, glyph] : glyphs)
        button->setIcon(style()->standardIcon(glyph));

    TrayPopupMenu = new QMenu(this);
    QAction* open = TrayPopupMenu->addAction(QStringLiteral("Hauptfenster öffnen"));
    // The menu entry runs the same StartButtonClick as the button, so the same guards apply: no
    // overlapping runs and no start while the window closes.
    RunAction = TrayPopupMenu->addAction(QStringLiteral("Jetzt ausführen"));
    connect(RunAction, &QAction::triggered, this,
            [this] { RunHandler([this] { StartButtonClick(); }); });
    UndoAction = TrayPopupMenu->addAction(QStringLiteral("Letzten Lauf rückgängig machen"));
    TrayPopupMenu->setToolTipsVisible(true);
    connect(UndoAction, &QAction::triggered, this,
            [this] { RunHandler([this] { UndoButtonClick(); }); });
    QAction* quit = TrayPopupMenu->addAction(QStringLiteral("Programm beenden"));
    connect(open, &QAction::triggered, this, [this] { RunHandler([this] { TrayIcon1Click(); }); });
    connect(quit, &QAction::triggered, this,
            [this] { RunHandler([this] { Programmbeenden1Click(); }); });
    // The tray uses the icon the window was given at the start. Only a Trigger activation opens
    // the window; the context menu covers the other way of reaching the actions.
    TrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
    TrayIcon1->setContextMenu(TrayPopupMenu);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    RunHandler([this] { TrayIcon1Click(); });
            });

    // Timer1Timer counts CountdownSeconds down by one per tick, so a one-second interval makes the
    // countdown run in seconds; Timer2's timeout is connected in BuildPromotions.
    Timer1.setInterval(1000);
    Timer2.setInterval(1000);

    fLog = new logging::TfLog(this);
    // Asks the store each time instead of keeping a copy, so the viewer opens whatever log file
    // the store names at that moment.
    fLog->LogFileName = [this] {
        return store_.LogFile();
    };
    // The viewer reads the file: the log writes everything it holds first.
    fLog->BeforeLoad = [this] {
        RunHandler([this] { LogFile1.Flush(); });
    };
    fLog->OnError = [this](const QString& text) {
        ReportErrorText(text);
    };
    fLog->OnStatistics = [this] {
        // Not modal: a run that pumps events meanwhile goes on.
        const std::int64_t now = cleaner_.Clock ? cleaner_.Clock() : engine::NowNs();
        auto* form =
            new TStatisticsForm(engine::TallyPathIn(store_.DataFolder()),
                                QDateTime::fromMSecsSinceEpoch(now / 1000000).date(), fLog);
        // The form is parented to the log viewer and deletes itself when closed, so repeated
        // requests leave no hidden forms behind.
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
    };

    ApplySurfaces(); // again: the controls below the columns exist now
    BuildKeyboard();
}

void TMainForm::BuildPromotions()
{
    // The box fills the middle column below the options, from y 314 to 555, the same bottom edge
    // as the two list columns (8 + 547).
    widgets::TFramedGroupBox* box =
        GroupBox(this, QStringLiteral("Weitere Valdrion-Produkte "), QRect(256, 314, 289, 241));
    // All pictures get the same rectangle and start hidden, so whichever one is shown fills the
    // box. `i` is captured by value, so each picture reports its own index to KlickAufsBild.
    for (int i = 0; i < kProductCount; ++i) {
        auto* image = new widgets::TPictureLink(box);
        image->setGeometry(4, 20, 280, 214);
        image->setPixmap(QPixmap::fromImage(ProductPicture(i)));
        image->setToolTip(ProductName(i));
        image->setAccessibleName(ProductName(i));
        connect(image, &widgets::TPictureLink::clicked, this,
                [this, i] { RunHandler([this, i] { KlickAufsBild(i); }); });
        image->hide();
        Images[i] = image;
    }
    Imagenew1 = new widgets::TPictureLink(this);
    Imagenew1->setGeometry(8, 558, 115, 22);
    Imagenew1->setPixmap(QPixmap::fromImage(SocialPicture()));
    Imagenew1->setToolTip(QStringLiteral("Folgen Sie Valdrion!"));
    Imagenew1->setAccessibleName(QStringLiteral("Folgen Sie Valdrion!"));
    connect(Imagenew1, &widgets::TPictureLink::clicked, this,
            [this] { RunHandler([this] { Imagenew1Click(); }); });
    LinkLabel1 = new widgets::TLinkLabel(QStringLiteral("Copyright (c) Valdrion"), this);
    LinkLabel1->SetTransparent(true);
    // Right-aligns the label at x 791, using the label's width as it stands at this point: a width
    // of 150 would put its left edge at 641.
    LinkLabel1->move(791 - LinkLabel1->width(), 561);
    connect(LinkLabel1, &widgets::TLinkLabel::clicked, this,
            [this] { RunHandler([this] { LinkLabel1Click(); }); });
    // Timer2's one-second interval is set in BuildControls, and it is connected here beside the
    // pictures; it is started elsewhere.
    connect(&Timer2, &QTimer::timeout, this, [this] { RunHandler([this] { Timer2Timer(); }); });
}

} // namespace pgm::shell
