/*
 * Shows a mask editor in a Qt main window and turns menu choices, keys, clicks and mouse moves
 * into calls on a MaskEditor object, which holds the editing state. Input reaches that object
 * through run(), which calls it and then lets refresh() copy its MaskEditorUi back into the
 * widgets, so what is displayed follows the logic and not the widget that was touched. The
 * refreshing_ flag stops the signals caused by that copying from being taken for user input.
 * open() supplies the logic and unload(), or the logic's own closed flag, takes it away; outside
 * that span run() drops whatever arrives. Positions and sizes cross the border in twips and are
 * divided or multiplied by kTwipsPerPixel here.
 */
#include "imagebench/maskedit/widgets/mask_editor_widget.hpp"

#include "imagebench/apertures/widgets/fit_params_widget.hpp"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

namespace telk::maskedit {

// Turns a Qt key into the editor's key code; 0 means the editor has no use for the key, and the
// key handlers then leave it to QMainWindow. Letters and digits become their ASCII codes, so Key_C
// gives 'A' + 2 = 'C', with or without Shift.
int MaskEditorKeyCode(int qt_key, bool keypad) {
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return 'A' + (qt_key - Qt::Key_A);
  // Keypad digits give 0, so only the main row reaches the editor as '0' to '9'.
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return keypad ? 0 : '0' + (qt_key - Qt::Key_0);
  // Shift with a main-keyboard digit arrives as its symbol; the editor's keys look at the key, not the character.
  switch (qt_key) {
    // The symbols are paired with digits as on a US keyboard: Shift+0 arrives as a right
    // parenthesis, Shift+9 as a left one. Shift itself is still reported by MaskEditorModifiers().
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    // The asterisk is also a key of its own on the keypad, where it does not stand for Shift+8, so
    // the keypad flag has to be checked here as it is for the digits.
    case Qt::Key_Asterisk: return keypad ? 0 : '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_Space: return key::kSpace;
    case Qt::Key_Delete: return key::kDelete;
    case Qt::Key_Left: return key::kLeft;
    case Qt::Key_Up: return key::kUp;
    case Qt::Key_Right: return key::kRight;
    case Qt::Key_Down: return key::kDown;
    default: return 0;
  }
}

// Packs the modifiers into one bit mask, so combinations survive: Ctrl+Shift gives kCtrl | kShift.
// Modifiers other than these three are dropped.
int MaskEditorModifiers(Qt::KeyboardModifiers m) {
  return ((m & Qt::ShiftModifier) ? key::kShift : 0) | ((m & Qt::ControlModifier) ? key::kCtrl : 0) |
         ((m & Qt::AltModifier) ? key::kAlt : 0);
}

namespace {

// Button mask in the logic's numbering: left 1, right 2, middle 4. Left and right held together
// give 3. A single Qt::MouseButton converts to the flags type, so the release handler can use this
// as well.
int buttons_of(Qt::MouseButtons b) {
  return ((b & Qt::LeftButton) ? 1 : 0) | ((b & Qt::RightButton) ? 2 : 0) | ((b & Qt::MiddleButton) ? 4 : 0);
}

}  // namespace

// The picture: shows the logic's canvas and passes the mouse on in the view's coordinates.
class MaskEditorWidget::Picture : public QWidget {
 public:
  // Mouse tracking makes moves arrive with no button held, so the logic can follow the pointer.
  // NoFocus leaves the keyboard with the window, whose key handlers feed the editor.
  // WA_OpaquePaintEvent tells Qt not to clear the background, which makes paintEvent() responsible
  // for the whole area.
  explicit Picture(MaskEditorWidget& owner) : QWidget(&owner), owner_(owner) {
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  // Draws the canvas unscaled from the top left corner; picture_resized() passes the widget's size
  // to the logic so that the two agree. Without a logic, before open() or after unload(), the area
  // is filled black, since Qt does not clear it.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (MaskEditor* e = owner_.logic()) p.drawImage(0, 0, e->canvas().image());
    else p.fillRect(rect(), Qt::black);
  }
  void resizeEvent(QResizeEvent*) override { owner_.picture_resized(); }
  // Sends the full set of held buttons, so a move with 0 is a hover and a nonzero mask is a drag.
  // The position is in widget pixels and goes through view_x() and view_y() first, because the
  // logic works in view coordinates.
  void mouseMoveEvent(QMouseEvent* ev) override {
    const QPointF at = ev->position();
    owner_.run([&](MaskEditor& e) {
      e.mouse_move(buttons_of(ev->buttons()), MaskEditorModifiers(ev->modifiers()),
                   static_cast<float>(e.view_x(at.x())), static_cast<float>(e.view_y(at.y())));
    });
  }
  void mouseReleaseEvent(QMouseEvent* ev) override {
    const QPointF at = ev->position();
    owner_.run([&](MaskEditor& e) {
      // Uses button(), the one just released, and not buttons(): on a release Qt has already taken
      // that button out of the held set, so a plain left click would otherwise be reported as 0.
      e.mouse_up(buttons_of(ev->button()), MaskEditorModifiers(ev->modifiers()),
                 static_cast<float>(e.view_x(at.x())), static_cast<float>(e.view_y(at.y())));
    });
  }

 private:
  MaskEditorWidget& owner_;
};

// A panel of the order-geometry fit: shows one of the logic's nine pictures.
class MaskEditorWidget::FitPanel : public QWidget {
 public:
  // The panel is a child of picture_, so the picture must exist before any panel is built. It
  // starts hidden; show_fit_display() places it and decides when it is seen.
  FitPanel(MaskEditorWidget& owner, int index) : QWidget(owner.picture_), owner_(owner), index_(index) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The black fill comes first because the image may be smaller than the panel, and with
    // WA_OpaquePaintEvent nobody else paints the rest. index_ selects the canvas and runs from 0
    // to 8, as set in build_frames().
    p.fillRect(rect(), Qt::black);
    if (MaskEditor* e = owner_.logic()) p.drawImage(0, 0, e->fit_canvases()[static_cast<std::size_t>(index_)].image());
  }

 private:
  MaskEditorWidget& owner_;
  int index_;
};

// Builds the widgets only; there is no logic yet, so signals fired during construction end in
// run() without effect. The order matters: picture_ comes first because the label, the frames and
// the fit panels are made as its children.
MaskEditorWidget::MaskEditorWidget(QWidget* parent) : QMainWindow(parent, Qt::Window) {
  setObjectName("formMaskEdit");
  setWindowTitle("Edit Mask");
  setStyleSheet("QLabel#Label1 { color: white; background: black; }");
  picture_ = new Picture(*this);
  setCentralWidget(picture_);
  label1_ = new QLabel(picture_);
  label1_->setObjectName("Label1");
  // A QLabel has no clicked signal, so clicks on this label, on the status panels and on label11_
  // are caught in eventFilter().
  label1_->installEventFilter(this);
  label1_->move(4, 2);
  const char* texts[6] = {"x : y", "Toggle Mode", "Active Aperture", "Zoom(in %)", "Number of Peaks", ""};
  for (int i = 0; i < 6; ++i) {
    panels_[static_cast<std::size_t>(i)] = new QLabel(texts[i]);
    panels_[static_cast<std::size_t>(i)]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panels_[static_cast<std::size_t>(i)]->installEventFilter(this);
    // The first panel, which shows the coordinates, gets twice the stretch of the others.
    statusBar()->addWidget(panels_[static_cast<std::size_t>(i)], i == 0 ? 2 : 1);
  }
  build_menus();
  build_frames();
  setFocusPolicy(Qt::StrongFocus);
}

MaskEditorWidget::~MaskEditorWidget() = default;

QWidget* MaskEditorWidget::picture() const { return picture_; }

// Creates a menu entry whose handler runs through run(). The shortcut is a single letter combined
// with Ctrl, or null for none; an empty handler leaves the entry unconnected. The object name
// identifies the action independently of its caption.
QAction* MaskEditorWidget::add(QMenu* menu, const char* caption, const char* name,
                               std::function<void(MaskEditor&)> handler, const char* shortcut_letter, bool enabled) {
  QAction* a = menu->addAction(QString::fromUtf8(caption));
  a->setObjectName(name);
  a->setEnabled(enabled);
  if (shortcut_letter != nullptr) a->setShortcut(QKeySequence(QString("Ctrl+") + shortcut_letter));
  const int letter = shortcut_letter != nullptr ? shortcut_letter[0] : 0;
  if (handler) {
    connect(a, &QAction::triggered, this, [this, handler = std::move(handler), letter] {
      run([&](MaskEditor& e) {
        // Qt consumes a key that matches a shortcut, so keyPressEvent() does not see the letter.
        // The logic is told about it here, before the handler, when Ctrl is down at the moment of
        // triggering. An ordinary mouse choice of the entry skips this.
        if (letter != 0 && (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier))
          e.menu_shortcut_pressed(letter);
        handler(e);
      });
    });
  }
  return a;
}

// Handlers are tied to triggered, which setChecked() does not emit, so refresh() can set the check
// marks without starting an action. Qt flips the mark of a checkable entry on a click, but the
// refresh after the handler puts back whatever the logic decided.
void MaskEditorWidget::build_menus() {
  QMenuBar* bar = menuBar();
  // FULL and FREE are actions placed straight in the menu bar, so one click runs them without
  // opening a menu.
  full_ = bar->addAction("FULL");
  full_->setObjectName("menuFULL");
  connect(full_, &QAction::triggered, this, [this] { run([](MaskEditor& e) { e.menu_full(); }); });
  free_ = bar->addAction("FREE");
  free_->setObjectName("menuFREE");
  connect(free_, &QAction::triggered, this, [this] { run([](MaskEditor& e) { e.menu_free(); }); });
  QMenu* mode = bar->addMenu("Mode");
  minmax_ = add(mode, "MinMax", "menuModeMinMax", [](MaskEditor& e) { e.menu_mode_minmax(); });
  from0_ = add(mode, "From 0", "menuModeFrom0", [](MaskEditor& e) { e.menu_mode_from0(); });
  minmax_->setCheckable(true);
  from0_->setCheckable(true);
  mode->addSeparator();
  block4_ = add(mode, "Do not move aperture (block \"4\"  and \"M\" keys)", "menuBlock4key",
                [](MaskEditor& e) { e.menu_block4key(); });
  block4_->setCheckable(true);
  menu_menu_ = bar->addMenu("Menu");
  menu_menu_->setObjectName("menuMenu");
  QMenu* m = menu_menu_;
  all_orders_ = add(m, "Let \"Edit ALL Orders\"", "menuMenuALLOrders", [](MaskEditor& e) { e.menu_all_orders(); }, "A");
  all_orders_->setCheckable(true);
  analyzator_ = add(m, "Set \"Polarimetric Mask\"", "menuMenuMaskTypeIsAnalyzator",
                    [](MaskEditor& e) { e.menu_mask_type_analyzator(); }, "P");
  analyzator_->setCheckable(true);
  m->addSeparator();
  // The fits, the background tools and the aperture adjustments come with the fit-and-save dialog.
  add(m, "Generate Marks (Find Maxima)", "menuGenerateMarks", [](MaskEditor& e) { e.menu_generate_marks(); });
  add(m, "Save Profile Coeffs", "menuSaveProfileCoeffs", [](MaskEditor& e) { e.menu_save_profile_coeffs(); });
  add(m, "Fit marks of the Active spectral order", "menuFitAperture", [this](MaskEditor& e) {
    e.menu_fit_aperture();
    // The logic may decline to enter the fit mode, so the parameter window opens only if ToolMode
    // says that it did.
    if (e.state().ToolMode == kModeFit) open_fit_params();
  }, "F");
  add(m, "|   Fit Background (Crosscuts)", "menuMenuFitBackground", [](MaskEditor& e) { e.menu_fit_background(); }, "B");
  add(m, "-- Fit Background (Over Crosscuts)", "menuMenuFitBackgroundOverCrosscuts", [this](MaskEditor& e) {
    // The X1 and X2 margins are read from the Frame2 fields at the moment of the call, since
    // typing in them sends nothing to the logic.
    e.menu_fit_background_over_crosscuts(text5_->text().toStdString(), text6_->text().toStdString());
  }, "C");
  m->addSeparator();
  recenter_ = add(m, "Recenter Apertures", "menuApReCenter", [](MaskEditor& e) { e.menu_ap_recenter(); }, "X");
  add(m, "Resize Apertures ", "menuApResize", [](MaskEditor& e) { e.menu_ap_resize(); }, "R");
  add(m, "Move Backgr Zones to the Middle", "menuCenterMinima", [](MaskEditor& e) { e.menu_center_minima(); }, "M");
  add(m, "Move Backgr Zones to Edges", "menuMoveMinimaEdges", [](MaskEditor& e) { e.menu_move_minima_edges(); }, "N");
  add(m, "Set Backgr Zones in TELK mode", "menuMoveMinimaToTELK", [](MaskEditor& e) { e.menu_move_minima_telk(); }, "D");
  add(m, "Move Backgr Zones to Minima", "menuMoveMinimaToMinima", [](MaskEditor& e) { e.menu_move_minima_minima(); }, "Y");
  m->addSeparator();
  add(m, "Extract Spectral Order (Simple)", "menuMenuExtractOrderSimple",
      [](MaskEditor& e) { e.menu_extract_simple(); }, "S");
  add(m, "Extract Spectral Order (Gauss-fit)", "menuMenuExtractOrderGauss",
      [](MaskEditor& e) { e.menu_extract_gauss(); }, "E");
  add(m, "Spatial Profile", "menuSpatialProfile", [](MaskEditor& e) { e.menu_spatial_profile(); });
  m->addSeparator();
  add(m, "Save as  IRAF-type mask", "menuSave", [](MaskEditor& e) { e.menu_save_iraf(); });
  m->addSeparator();
  QAction* finish = m->addAction("Finish");
  finish->setObjectName("meneuFinish");
  // Takes the same path as the window's close button, through closeEvent() and unload(), so the
  // logic can still refuse to finish.
  connect(finish, &QAction::triggered, this, [this] { close(); });
}

// Creates the floating frames as children of picture_, so they lie over the image. They are made
// once, sized to their contents and hidden; refresh() shows them as the logic asks.
void MaskEditorWidget::build_frames() {
  // Frame1: the fit-and-save dialog; its "Fit" belongs to the order-geometry fit.
  frame1_ = new QGroupBox(" Fit Spectral Orders (ALL) and Save Mask ", picture_);
  frame1_->setObjectName("Frame1");
  auto* g1 = new QGridLayout(frame1_);
  text1_ = new QLineEdit("5");
  text2_ = new QLineEdit("2");
  label14_ = new QLabel;
  label14_->setStyleSheet("color: red;");
  g1->addWidget(new QLabel("Polinomial Degree (2 - linear fit)"), 0, 0);
  g1->addWidget(text1_, 0, 1);
  g1->addWidget(new QLabel("Background Fit Degree (2 - linear fit)"), 1, 0);
  g1->addWidget(text2_, 1, 1);
  g1->addWidget(label14_, 2, 0, 1, 2);
  auto* fit = new QPushButton("Fit");
  connect(fit, &QPushButton::clicked, this, [this] {
    // The logic receives the current window placement before the fit starts; run() itself does not
    // pass it.
    pass_window_state();
    const std::string t1 = text1_->text().toStdString(), t2 = text2_->text().toStdString();
    run([&](MaskEditor& e) { e.fit_dialog_fit(t1, t2); });
  });
  auto* cancel = new QPushButton("Cancel");
  connect(cancel, &QPushButton::clicked, this, [this] { run([](MaskEditor& e) { e.fit_dialog_cancel(); }); });
  g1->addWidget(fit, 3, 0);
  g1->addWidget(cancel, 3, 1);
  frame1_->adjustSize();
  frame1_->hide();

  // FrameCmd ("Select Order") and the nine panels, laid out by the logic when a fit is shown.
  frame_cmd_ = new QGroupBox("Select Order", picture_);
  frame_cmd_->setObjectName("FrameCmd");
  frame_cmd_->hide();
  for (int b = 0; b < 9; ++b) fit_panels_[static_cast<std::size_t>(b)] = new FitPanel(*this, b);

  // Frame2: the background fit across the orders (Y-cut).
  frame2_ = new QGroupBox("Background Fit Crossdispersion Direction (Y-cut)", picture_);
  frame2_->setObjectName("Frame2");
  auto* g2 = new QGridLayout(frame2_);
  // The number in each pair is the logic's option number. It is the slot in options_, the argument
  // of click_option() and the value compared in refresh(), so a changed number must be changed in
  // all these places.
  const std::pair<int, const char*> y_options[] = {
      {1, "Approach"}, {2, " Interp."}, {3, " InterpMSK"}, {9, "Plnm3or2"}, {10, "PolyLine"}};
  const char* y_tips[] = {"Spline3 fit", "Spline3 interpolation", "*msk style Interpolation",
                          "Curve or Linear  Fit depending on the number of  knots", ""};
  int col = 0;
  for (const auto& [index, caption] : y_options) {
    auto* r = new QRadioButton(caption);
    r->setToolTip(y_tips[col]);
    options_[static_cast<std::size_t>(index)] = r;
    // The number is copied into a new name because a structured binding cannot be captured
    // directly before C++20. The signal is clicked, so refresh() can check a button without
    // calling click_option().
    connect(r, &QRadioButton::clicked, this, [this, i = index] { run([i](MaskEditor& e) { e.click_option(i); }); });
    g2->addWidget(r, 0, col++);
  }
  text3_ = new QLineEdit;
  text4_ = new QLineEdit;
  label4_ = new QLabel("chunks");
  label5_ = new QLabel("Clean Iters");
  label5_->setToolTip("3*Sigma Cliping iterations number");
  g2->addWidget(text3_, 1, 0);
  g2->addWidget(label4_, 1, 1);
  g2->addWidget(text4_, 1, 2);
  g2->addWidget(label5_, 1, 3);
  auto* finding = new QGroupBox(" Finding method");
  auto* gf = new QHBoxLayout(finding);
  // These two sit in their own group box. Qt makes radio buttons exclusive among siblings, so
  // choosing Median or Min does not clear the interpolation method chosen in the outer frame.
  options_[5] = new QRadioButton("Median");
  options_[8] = new QRadioButton("Min");
  check2_ = new QCheckBox("7");
  check2_->setToolTip("Smooth by 7 point before finding Min or Median Value");
  text10_ = new QLineEdit;
  text11_ = new QLineEdit;
  for (QWidget* w : std::initializer_list<QWidget*>{options_[5], options_[8], check2_, new QLabel("dx"), text10_,
                                                    new QLabel("dy"), text11_})
    gf->addWidget(w);
  connect(options_[5], &QRadioButton::clicked, this, [this] { run([](MaskEditor& e) { e.click_option(5); }); });
  connect(options_[8], &QRadioButton::clicked, this, [this] { run([](MaskEditor& e) { e.click_option(8); }); });
  // toggled also fires when refresh() calls setChecked(); run() drops that echo because
  // refreshing_ is set then.
  connect(check2_, &QCheckBox::toggled, this, [this](bool on) { run([on](MaskEditor& e) { e.set_check(2, on); }); });
  // textEdited fires for typing but not for setText(), so each keystroke reaches the logic while a
  // refresh of the field does not.
  connect(text10_, &QLineEdit::textEdited, this,
          [this](const QString& t) { run([t](MaskEditor& e) { e.text10_changed(t.toStdString()); }); });
  connect(text11_, &QLineEdit::textEdited, this,
          [this](const QString& t) { run([t](MaskEditor& e) { e.text11_changed(t.toStdString()); }); });
  g2->addWidget(finding, 2, 0, 1, 5);
  auto* margins = new QGroupBox("X Margins");
  margins->setToolTip("Starting and ending X of the crosscuts");
  auto* gm = new QHBoxLayout(margins);
  text5_ = new QLineEdit;
  text6_ = new QLineEdit;
  gm->addWidget(new QLabel("X1"));
  gm->addWidget(text5_);
  gm->addWidget(new QLabel("X2"));
  gm->addWidget(text6_);
  g2->addWidget(margins, 3, 0, 1, 5);
  int c2 = 0;
  // The position in the list selects the handler as well as the grid column, so reordering the
  // captions also moves the actions.
  for (const char* caption : {"Fit Current", "Gapless Fit Image && Save", "Quit"}) {
    auto* b = new QPushButton(QString(caption).replace("&&", "&&"));
    if (c2 == 0)
      connect(b, &QPushButton::clicked, this, [this] {
        const std::string t3 = text3_->text().toStdString(), t4 = text4_->text().toStdString();
        run([&](MaskEditor& e) { e.background_fit_current(t3, t4); });
      });
    else if (c2 == 1)
      connect(b, &QPushButton::clicked, this, [this] {
        const std::string t3 = text3_->text().toStdString(), t4 = text4_->text().toStdString();
        run([&](MaskEditor& e) { e.background_gapless_save(t3, t4); });
      });
    else
      connect(b, &QPushButton::clicked, this, [this] { run([](MaskEditor& e) { e.background_quit(); }); });
    g2->addWidget(b, 4, c2++);
  }
  frame2_->adjustSize();
  frame2_->hide();

  // Frame4: the background fit along the orders (X-direction).
  frame4_ = new QGroupBox("Background Fit (X-direction)", picture_);
  frame4_->setObjectName("Frame4");
  auto* g4 = new QGridLayout(frame4_);
  // These numbers continue the shared option numbering: 4, 6 and 7 belong to this frame and are
  // compared with x_method_option, while the Frame2 methods go with y_method_option.
  const std::pair<int, const char*> x_options[] = {{4, "spline interp."}, {6, "hyperbola"}, {7, "spline approx.  order"}};
  col = 0;
  for (const auto& [index, caption] : x_options) {
    auto* r = new QRadioButton(caption);
    options_[static_cast<std::size_t>(index)] = r;
    connect(r, &QRadioButton::clicked, this, [this, i = index] { run([i](MaskEditor& e) { e.click_option(i); }); });
    g4->addWidget(r, 0, col++);
  }
  spline_deg_ = new QLineEdit;
  spline_iter_ = new QLineEdit;
  spline_deg_->setToolTip("Spline degree (2-9)");
  spline_iter_->setToolTip("Spline degree (2-9)");
  label17_ = new QLabel("3*SigmaClip Iters");
  g4->addWidget(spline_deg_, 1, 0);
  g4->addWidget(label17_, 1, 1);
  g4->addWidget(spline_iter_, 1, 2);
  check3_ = new QCheckBox("7");
  check4_ = new QCheckBox("Show Image");
  connect(check3_, &QCheckBox::toggled, this, [this](bool on) { run([on](MaskEditor& e) { e.set_check(3, on); }); });
  // Unlike the box above, this one uses clicked, which reports only a user's click and not
  // setChecked().
  connect(check4_, &QCheckBox::clicked, this, [this](bool on) { run([on](MaskEditor& e) { e.click_check4(on); }); });
  g4->addWidget(check3_, 2, 0);
  g4->addWidget(check4_, 2, 1);
  auto* xm = new QGroupBox("X Margins");
  xm->setToolTip("Hit \"DO\" after change dX, X1 or X2");
  auto* gx = new QHBoxLayout(xm);
  text7_ = new QLineEdit;
  text7_->setToolTip("Distance between YCuts");
  text8_ = new QLineEdit;
  text9_ = new QLineEdit;
  gx->addWidget(new QLabel("dX"));
  gx->addWidget(text7_);
  gx->addWidget(new QLabel("Left margin (X1)"));
  gx->addWidget(text8_);
  gx->addWidget(new QLabel("Right margin (X2)"));
  gx->addWidget(text9_);
  auto* dobutton = new QPushButton("do");
  // dX, X1 and X2 are handed over together when the button is pressed; edits to the fields have no
  // effect on the logic before that.
  connect(dobutton, &QPushButton::clicked, this, [this] {
    const std::string t7 = text7_->text().toStdString(), t8 = text8_->text().toStdString(),
                      t9 = text9_->text().toStdString();
    run([&](MaskEditor& e) { e.xcuts_do(t7, t8, t9); });
  });
  gx->addWidget(dobutton);
  g4->addWidget(xm, 3, 0, 1, 3);
  label11_ = new QLabel("Y=9999");
  label11_->setStyleSheet("color: red;");
  label11_->installEventFilter(this);
  g4->addWidget(label11_, 4, 0);
  int c4 = 0;
  for (const char* caption : {"Fit", "Fit Image && Save", "Quit"}) {
    auto* b = new QPushButton(caption);
    if (c4 == 0)
      connect(b, &QPushButton::clicked, this, [this] {
        const std::string d = spline_deg_->text().toStdString(), i = spline_iter_->text().toStdString();
        run([&](MaskEditor& e) { e.xcuts_fit(d, i); });
      });
    else if (c4 == 1)
      connect(b, &QPushButton::clicked, this, [this] { run([](MaskEditor& e) { e.xcuts_fit_image_save(); }); });
    else
      connect(b, &QPushButton::clicked, this, [this] { run([](MaskEditor& e) { e.xcuts_quit(); }); });
    g4->addWidget(b, 5, c4++);
  }
  frame4_->adjustSize();
  frame4_->hide();
}

// Takes ownership of the logic and starts it. The window metrics are set before load(), and load()
// comes before the placement is read from ui(), because it is load() that brings in the saved
// values.
void MaskEditorWidget::open(std::unique_ptr<MaskEditor> logic) {
  logic_ = std::move(logic);
  // The saved placement [twips] is read by the load; the picture's size is known once the window is placed.
  logic_->set_window_metrics(style()->pixelMetric(QStyle::PM_TitleBarHeight),
                             std::max(style()->pixelMetric(QStyle::PM_DefaultFrameWidth), 1));
  // The sizes are raised to at least 1, so the logic never starts with a zero-sized picture, even
  // if the window has not been laid out yet.
  logic_->load(std::max(picture_->width(), 1), std::max(picture_->height(), 1), std::max(frameGeometry().height(), 1));
  const MaskEditorUi& u = logic_->ui();
  // Without a positive saved width and height the window keeps its default geometry.
  if (u.width_twips > 0 && u.height_twips > 0)
    setGeometry(u.left_twips / platform::kTwipsPerPixel, u.top_twips / platform::kTwipsPerPixel,
                u.width_twips / platform::kTwipsPerPixel, u.height_twips / platform::kTwipsPerPixel);
  show();
  // load() worked with the size before placement. Now that the window is shown, the real size is
  // sent and the widgets are filled for the first time.
  picture_resized();
  setFocus();
}

// Ends the editing session. Returns false when finish() refuses, and then the logic and the window
// stay as they were. With no logic there is nothing to finish and the answer is true, so a second
// call does no harm.
bool MaskEditorWidget::unload() {
  if (!logic_) return true;
  const QRect g = frameGeometry();
  // The placement must be passed before finish() and before hide(), while the window still has the
  // state the user left it in.
  logic_->set_window_state(isMinimized(), isMaximized(), g.x() * platform::kTwipsPerPixel,
                           g.y() * platform::kTwipsPerPixel, g.width() * platform::kTwipsPerPixel,
                           g.height() * platform::kTwipsPerPixel);
  if (!logic_->finish()) return false;
  logic_.reset();
  hide();
  return true;
}

// Ignoring the event keeps the window open when the logic refuses to finish.
void MaskEditorWidget::closeEvent(QCloseEvent* event) {
  if (unload()) event->accept();
  else event->ignore();
}

// Reached from the picture's resize event and from open(). It bypasses run(), so a size change
// that arrives while refreshing_ is set still gets to the logic.
void MaskEditorWidget::picture_resized() {
  if (!logic_) return;
  logic_->resize(picture_->width(), picture_->height(), frameGeometry().height(), isMinimized());
  refresh();
}

void MaskEditorWidget::pass_window_state() {
  if (!logic_) return;
  const QRect g = frameGeometry();
  logic_->set_window_state(isMinimized(), isMaximized(), g.x() * platform::kTwipsPerPixel,
                           g.y() * platform::kTwipsPerPixel, g.width() * platform::kTwipsPerPixel,
                           g.height() * platform::kTwipsPerPixel);
}

// Lays out the order buttons and the fit panels from the logic's boxes, which are in twips. It is
// called on each refresh, so it also hides them again when the fit display ends.
void MaskEditorWidget::show_fit_display(const MaskEditorUi& u) {
  constexpr int tpp = platform::kTwipsPerPixel;
  if (cmd_buttons_.size() != u.fit_buttons.size()) {
    for (QPushButton* b : cmd_buttons_) delete b;
    cmd_buttons_.clear();
    for (const FitButton& f : u.fit_buttons) {
      // A single ampersand in a Qt button text marks a mnemonic; doubled, it is drawn as the
      // character.
      auto* b = new QPushButton(QString::fromStdString(f.caption).replace("&", "&&"), frame_cmd_);
      b->setObjectName(QString("Cmd1_%1").arg(f.index));
      // The 16 pixels leave room for the title of the group box, which the logic's coordinates do
      // not include.
      b->setGeometry(f.left / tpp, f.top / tpp + 16, f.width / tpp, f.height / tpp);
      connect(b, &QPushButton::clicked, this, [this, i = f.index] {
        pass_window_state();
        run([i](MaskEditor& e) { e.click_cmd1(i); });
      });
      // A child added to a parent that is already visible stays hidden until it is shown.
      b->show();
      cmd_buttons_.push_back(b);
    }
  }
  frame_cmd_->setGeometry(u.frame_cmd_left_twips / tpp, 0, u.frame_cmd_width_twips / tpp,
                          std::max(picture_->height(), 1));
  frame_cmd_->setVisible(u.frame_cmd_visible);
  for (std::size_t b = 0; b < 9; ++b) {
    const PanelBox& p = u.fit_panels[b];
    fit_panels_[b]->setGeometry(p.left / tpp, p.top / tpp, std::max(p.width / tpp, 1), std::max(p.height / tpp, 1));
    // A panel needs both flags: its own and that of the whole fit display.
    fit_panels_[b]->setVisible(p.visible && u.frame_cmd_visible);
    fit_panels_[b]->update();
  }
}

// Opens the fit parameter window unless fit_params_ is already set. The control gets its starting
// values and both callbacks before the window is built on it.
void MaskEditorWidget::open_fit_params() {
  if (fit_params_) return;
  fit_control_ = apertures::FitMarksControl(std::max(logic_->poly_power(), 1), logic_->state().ShowResiduals);
  // Degree and residual choice are read when the fit is requested, so they are the values then in
  // the control. Going through run() makes a late callback harmless once the logic is gone.
  fit_control_.on_fit = [this] {
    run([this](MaskEditor& e) { e.fit_params_fit(fit_control_.degree(), fit_control_.residual()); });
  };
  fit_control_.on_leave = [this] { run([](MaskEditor& e) { e.fit_params_leave(); }); };
  auto* w = new apertures::FitParamsWindow(fit_control_, this);
  fit_params_ = w;
  w->show();
}

// The gateway for user input: calls the handler, then refreshes the widgets. Input is dropped when
// there is no logic, and also during a refresh, where a changed check box would otherwise be sent
// back to the logic as a click.
void MaskEditorWidget::run(const std::function<void(MaskEditor&)>& handler) {
  if (!logic_ || refreshing_) return;
  handler(*logic_);
  // logic_ is tested again because the handler may have led to its removal. If the logic reports
  // itself closed, it is destroyed and the window hidden without a call to finish(), unlike in
  // unload().
  if (logic_ && logic_->ui().closed) {
    logic_.reset();
    hide();
    return;
  }
  refresh();
}

// Copies the whole MaskEditorUi into the widgets. refreshing_ stays set from the first change to
// the last, so signals sent by the setters do not come back through run().
void MaskEditorWidget::refresh() {
  if (!logic_) return;
  refreshing_ = true;
  const MaskEditorUi& u = logic_->ui();
  setWindowTitle(QString::fromStdString(u.caption));
  label1_->setText(QString::fromStdString(u.label1));
  label1_->adjustSize();
  label1_->setVisible(u.label1_visible);
  // The label position is in view coordinates. It is converted to pixels and kept at 0 or more, so
  // a position left of the picture, say -12, puts the label at the edge.
  const int lx = static_cast<int>(logic_->canvas().to_px_x(u.label1_x));
  label1_->move(std::max(lx, 0), 2);
  for (int i = 0; i < 6; ++i) panels_[static_cast<std::size_t>(i)]->setText(QString::fromStdString(u.panels[static_cast<std::size_t>(i)]));
  panels_[2]->setToolTip(QString::fromStdString(u.panel3_tip));
  statusBar()->setVisible(u.status_visible);
  full_->setEnabled(u.full_enabled);
  free_->setEnabled(u.free_enabled);
  menu_menu_->setEnabled(u.menu_enabled);
  menu_menu_->menuAction()->setEnabled(u.menu_enabled);
  minmax_->setChecked(u.mode_minmax);
  from0_->setChecked(u.mode_from0);
  block4_->setChecked(u.block4key_checked);
  all_orders_->setChecked(u.all_orders_checked);
  analyzator_->setChecked(u.analyzator_checked);
  recenter_->setEnabled(u.recenter_enabled);
  picture_->setCursor(u.cross_cursor ? Qt::CrossCursor : Qt::ArrowCursor);
  text1_->setText(QString::fromStdString(u.text1));
  text2_->setText(QString::fromStdString(u.text2));
  label14_->setText(QString::fromStdString(u.label14));
  frame1_->move(u.frame1_left_twips / platform::kTwipsPerPixel, u.frame1_top_twips / platform::kTwipsPerPixel);
  frame1_->setVisible(u.frame1_visible);
  frame2_->setVisible(u.frame2_visible);
  frame4_->setVisible(u.frame4_visible);
  for (int i : {1, 2, 3, 9, 10}) options_[static_cast<std::size_t>(i)]->setChecked(u.y_method_option == i);
  for (int i : {4, 6, 7}) options_[static_cast<std::size_t>(i)]->setChecked(u.x_method_option == i);
  // Qt does not let the checked button of an exclusive group be unchecked directly; checking the
  // other one clears it. As exactly one of these two calls passes true, the pair ends up right
  // whichever was checked before.
  options_[8]->setChecked(u.search_min_is_min);
  options_[5]->setChecked(!u.search_min_is_min);
  for (QWidget* w : std::initializer_list<QWidget*>{text3_, text4_, label4_, label5_}) w->setVisible(u.text3_visible);
  text3_->setText(QString::fromStdString(u.text3));
  text4_->setText(QString::fromStdString(u.text4));
  // While a field has the focus its text is left alone. Each keystroke here leads to a refresh,
  // and setText() would replace what is being typed and move the cursor to the end.
  if (!text10_->hasFocus()) text10_->setText(QString::fromStdString(u.text10));
  if (!text11_->hasFocus()) text11_->setText(QString::fromStdString(u.text11));
  check2_->setChecked(u.check2);
  check3_->setChecked(u.check3);
  check4_->setChecked(u.check4);
  label17_->setVisible(u.label17_visible);
  spline_iter_->setVisible(u.label17_visible);
  spline_deg_->setText(QString::fromStdString(u.text_spline_deg));
  spline_iter_->setText(QString::fromStdString(u.text_spline_deg_max_iter));
  label11_->setText(QString::fromStdString(u.label11));
  // The margin fields follow the same focus rule. Each box is paired with a pointer to its string
  // in the logic's state, so the strings are not copied.
  for (auto [box, value] : {std::pair{text5_, &u.text5}, std::pair{text6_, &u.text6}, std::pair{text7_, &u.text7},
                            std::pair{text8_, &u.text8}, std::pair{text9_, &u.text9}})
    if (!box->hasFocus()) box->setText(QString::fromStdString(*value));
  show_fit_display(u);
  picture_->update();
  refreshing_ = false;
}

// Finds an action by its exact caption, including spaces, so "Resize Apertures " needs its
// trailing blank. Gives the first match, or null if there is none.
QAction* MaskEditorWidget::action(const std::string& caption) const {
  for (QAction* a : findChildren<QAction*>())
    if (a->text().toStdString() == caption) return a;
  return nullptr;
}

void MaskEditorWidget::keyPressEvent(QKeyEvent* event) {
  const int code = MaskEditorKeyCode(event->key(), (event->modifiers() & Qt::KeypadModifier) != 0);
  if (!logic_ || code == 0) return QMainWindow::keyPressEvent(event);
  // The press is recorded before the handler runs. If the handler opens a dialog, changeEvent()
  // then forgets the press, and its later release is not taken for a key of the editor.
  if (!event->isAutoRepeat()) presses_.pressed(event->key());
  // Every press counts, also the repeats of a held arrow (the growing step counts them).
  run([&](MaskEditor& e) { e.key_down(code, MaskEditorModifiers(event->modifiers())); });
}

// Uses the same translation as the press, so keys the editor does not know go to QMainWindow in
// both directions. A release counts only if presses_ still holds its press.
void MaskEditorWidget::keyReleaseEvent(QKeyEvent* event) {
  const int code = MaskEditorKeyCode(event->key(), (event->modifiers() & Qt::KeypadModifier) != 0);
  if (!logic_ || code == 0) return QMainWindow::keyReleaseEvent(event);
  if (event->isAutoRepeat()) return;  // the releases of a held key's repeats are not keys
  // Nor is a release whose press closed a dialog over the editor (Escape, Enter).
  if (!presses_.released(event->key())) return;
  run([&](MaskEditor& e) { e.key_up(code, MaskEditorModifiers(event->modifiers())); });
}

void MaskEditorWidget::changeEvent(QEvent* event) {
  // A window that loses the keyboard (to a dialog over it) forgets the presses it saw.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) presses_.forget();
  // ActivationChange comes both when the window gains and when it loses activation, hence the
  // isActiveWindow() test above. The base class gets the event in either case.
  QMainWindow::changeEvent(event);
}

// Makes the watched labels clickable: releasing any mouse button over one counts as a click.
// Returning true ends the event there; all else goes on to QMainWindow.
bool MaskEditorWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && logic_) {
    if (watched == label1_) {
      run([](MaskEditor& e) { e.click_label1(); });
      return true;
    }
    if (watched == label11_) {
      run([](MaskEditor& e) { e.click_label11(); });
      return true;
    }
    for (int i = 0; i < 6; ++i)
      if (watched == panels_[static_cast<std::size_t>(i)]) {
        // The logic numbers the panels from 1, so a click on panels_[1], the mode panel, arrives
        // as click_panel(2).
        run([i](MaskEditor& e) { e.click_panel(i + 1); });
        return true;
      }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace telk::maskedit
