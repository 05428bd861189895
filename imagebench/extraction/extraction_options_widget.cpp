// The "Extraction options" dialog: builds the controls, forwards the user's actions to ExtractionOptionsModel and
// shows its state; see extraction_options_widget.hpp.
#include "imagebench/extraction/extraction_options_widget.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace telk::extraction {

namespace {

// A page of the tabs that asks for its whole size but may be shrunk below it: on a small screen (1366 x 768) the
// window is fitted into the screen and the page scrolls, so that Extract, Apply and Cancel below the pages stay in
// view.
class ShrinkablePage : public QScrollArea {
 public:
  // The scroll area takes ownership of the page. Making it resizable lets the page widen with the
  // window instead of staying at its own size.
  explicit ShrinkablePage(QWidget* page) {
    setWidget(page);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
  // QScrollArea limits its own hint, so the page's full hint is given instead. The scroll bar's
  // width is added so that a vertical bar does not take room from the page: a page of 400 x 700
  // with a 16 pixel bar asks for 416 x 700.
  QSize sizeHint() const override {
    const QSize inner = widget()->sizeHint();
    return QSize(inner.width() + verticalScrollBar()->sizeHint().width(), inner.height());
  }
  // The width may not go below what the page needs, while the height may shrink to 120 pixels,
  // from where the page scrolls.
  QSize minimumSizeHint() const override { return QSize(widget()->minimumSizeHint().width(), 120); }
};


QString q(const std::string& s) { return QString::fromStdString(s); }

// Plays two parts: the form that the user fills in, and the display that a running batch draws
// into and asks questions through. It keeps no settings of its own; what it shows is copied from
// the model by refresh(), and the model must outlive it.
class OptionsDialog : public QDialog, public PictureRunView {
 public:
  OptionsDialog(ExtractionOptionsModel& model, DrawMainViewPoints points, QWidget* parent)
      : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
        m_(model),
        points_(std::move(points)),
        canvas_(560, 380, {0, 0, 0}) {
    canvas_.set_fore_colour({255, 255, 255});
    // build() makes the widgets without values and refresh() fills them in, so refresh() must not
    // run first: it uses every pointer that build() sets.
    build();
    refresh();
  }

  // --- ExtractionRunView ---------------------------------------------------------------------------------
  void set_caption(const std::string& caption) override { setWindowTitle(q(caption)); }
  void set_progress_range(int maximum) override {
    // A negative maximum is raised to 0. Qt draws a bar with the range 0 to 0 as a busy indicator
    // without a percentage.
    progress_->setRange(0, std::max(0, maximum));
    progress_->setVisible(true);
  }
  void set_progress(int value) override { progress_->setValue(value); }
  platform::Canvas& picture() override { return canvas_; }
  // What is drawn on the canvas appears only after this copy into the label, so a drawing step has
  // to end with it.
  void picture_drawn() override { picture_->setPixmap(QPixmap::fromImage(canvas_.image())); }
  void draw_main_view_points(const std::vector<MainViewPoint>& p) override {
    if (points_) points_(p);
  }
  bool ask_yes_no(const std::string& text, const std::string& title) override {
    // Anything but Yes counts as no, closing the box included.
    return QMessageBox::question(this, q(title), q(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }
  // Lets the window repaint while the batch holds the thread. Clicks that are waiting are handled
  // too, so slots of this dialog can run before this returns.
  void yield() override { QApplication::processEvents(); }

  // Shows the model's state now (the processing view before a batch starts drawing into it).
  void show_state() {
    refresh();
    QApplication::processEvents();
  }

  // Runs a model action, then shows the new state (and closes when the model says so).
  void act(const std::function<void()>& f) {
    // The order matters: the model changes first, the widgets then follow it, and only then is the
    // closed flag tested. For Extract the first step lasts as long as the whole batch.
    f();
    refresh();
    if (m_.controls().closed) accept();
  }

 private:
  QCheckBox* check(QWidget* parent, const char* caption, const std::function<void(bool)>& on) {
    auto* b = new QCheckBox(caption, parent);
    // Connected to clicked and not to toggled: refresh() calls setChecked(), which emits toggled
    // but not clicked, so showing the state never sets off the action again. The action is
    // captured by copy because the argument is gone once build() has moved on.
    connect(b, &QCheckBox::clicked, this, [this, on](bool v) { act([&] { on(v); }); });
    return b;
  }
  QLineEdit* box(QWidget* parent, std::string* field, const char* tip = nullptr) {
    auto* e = new QLineEdit(parent);
    e->setMaximumWidth(70);
    if (tip) e->setToolTip(tip);
    // textEdited reports typing but not setText(), so refresh() does not write back into the form.
    // Each keystroke goes to the field as it is, without act(), and no rule interferes while a
    // number is half typed.
    if (field) connect(e, &QLineEdit::textEdited, this, [field](const QString& t) { *field = t.toStdString(); });
    // Boxes without a field are listed too, but refresh() skips them in its loop and fills them by
    // name from the model.
    boxes_.emplace_back(e, field);
    return e;
  }
  QRadioButton* option(QWidget* parent, const char* caption, const std::function<void()>& on) {
    auto* r = new QRadioButton(caption, parent);
    // As with the check boxes, clicked leaves out the changes that refresh() makes itself.
    connect(r, &QRadioButton::clicked, this, [this, on] { act(on); });
    return r;
  }
  QPushButton* link(const std::function<void()>& on) {
    // A flat button in place of a label, because a plain QLabel has no click signal. It starts as
    // a child of the dialog and moves to a page when it is added to that page's layout.
    auto* b = new QPushButton(this);
    b->setFlat(true);
    b->setStyleSheet("color: red; text-align: left;");
    connect(b, &QPushButton::clicked, this, [this, on] { act(on); });
    return b;
  }

  void build() {
    // The boxes below store addresses of this form's fields, so the form must stay at its place
    // for as long as the dialog lives.
    ExtractionForm& f = m_.form();
    auto* outer = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    outer->addWidget(tabs_);

    // Page 1, "Mask".
    auto* p1 = new QWidget;
    auto* g1 = new QGridLayout(p1);
    fixed_ = check(p1, "Fixed Mask for All Images", [this](bool v) { m_.set_fixed_mask(v); });
    g1->addWidget(fixed_, 0, 0, 1, 3);
    mask_text_ = new QLineEdit(p1);
    // Read-only because the path comes from the file dialog or the settings, whose file is
    // checked; typing here would bypass that check.
    mask_text_->setReadOnly(true);
    mask_text_->setStyleSheet("color: red;");
    g1->addWidget(mask_text_, 1, 0, 1, 3);
    g1->addWidget(new QLabel("Mask Type: ", p1), 2, 0);
    mask_type_ = link([this] { m_.click_mask_type(); });
    mask_type_->setToolTip("Click to change");
    g1->addWidget(mask_type_, 2, 1);
    iraf_ = new QLabel(p1);
    iraf_->setStyleSheet("color: red;");
    g1->addWidget(iraf_, 2, 2);
    centering_ = check(p1, "centering", [this](bool v) { m_.set_centering(v); });
    g1->addWidget(centering_, 3, 0);
    pm_ = new QLabel("+/-", p1);
    g1->addWidget(pm_, 3, 1);
    // The text goes into the form at once, while the enabled state of the box follows the
    // centering tick through the model.
    centering_box_ = box(p1, &f.centering_aperture, "Centering Aperture");
    g1->addWidget(centering_box_, 3, 2);
    tilt_ = check(p1, "Fix the Tilted Slit ", [this](bool v) { m_.set_tilt(v); });
    g1->addWidget(tilt_, 4, 0, 1, 3);
    tilt_text_ = new QLineEdit(p1);
    tilt_text_->setReadOnly(true);
    tilt_text_->setStyleSheet("color: red;");
    g1->addWidget(tilt_text_, 5, 0, 1, 3);
    g1->addWidget(new QLabel("Reference rule (for example, %ns%%)", p1), 6, 0, 1, 2);
    g1->addWidget(box(p1, &f.reference_rule), 6, 2);
    auto* next1 = new QPushButton("Next -->", p1);
    // The page buttons go through choose_tab() and do not turn the tab themselves. That records
    // the page as shown, and refresh() then moves the tab widget.
    connect(next1, &QPushButton::clicked, this, [this] { act([this] { m_.choose_tab(2); }); });
    g1->addWidget(next1, 7, 2);
    // The order of the addTab() calls is fixed by the model's numbers: tab 1 is index 0, and so
    // on.
    tabs_->addTab(new ShrinkablePage(p1), "Mask");
    tabs_->setTabToolTip(0, "Set Mask Name and options");

    // Page 2, "Background".
    auto* p2 = new QWidget;
    auto* v2 = new QVBoxLayout(p2);
    subtract_ = check(p2, "Subtract", [this](bool v) { m_.set_subtract(v); });
    v2->addWidget(subtract_);
    ycuts_ = new QGroupBox("Y Cuts", p2);
    auto* gy = new QGridLayout(ycuts_);
    gapless_ = check(ycuts_, "Gapless method", [this](bool v) { m_.set_gapless(v); });
    gy->addWidget(gapless_, 0, 0, 1, 2);
    const std::pair<const char*, YCutOption> ycut_options[] = {{"polyline", YCutOption::Polyline},
                                                               {"spline interp.", YCutOption::SplineInterp},
                                                               {"spline interp. MSK", YCutOption::SplineInterpMsk},
                                                               {"parabola", YCutOption::Parabola},
                                                               {"spline approx.  order", YCutOption::SplineApprox}};
    int row = 1;
    for (const auto& [caption, value] : ycut_options) {
      // A plain copy, because a lambda cannot capture a structured binding before C++20.
      const YCutOption v = value;
      auto* r = option(ycuts_, caption, [this, v] { m_.form().ycut = v; });
      ycut_buttons_.emplace_back(r, v);
      gy->addWidget(r, row++, 0);
    }
    // The loop ends with row at 6, so row - 1 puts the degree box on row 5, beside the last
    // option, whose caption ends in "order".
    gy->addWidget(box(ycuts_, &f.ycut_order, "Spline degree (2-9)"), row - 1, 1);
    gy->addWidget(new QLabel("3*SigmaClip Iters", ycuts_), row, 0);
    gy->addWidget(box(ycuts_, &f.ycut_iterations), row++, 1);
    cuts_label_ = new QLabel("Cuts distance (pixs)", ycuts_);
    gy->addWidget(cuts_label_, row, 0);
    cuts_box_ = box(ycuts_, nullptr, "Distance between the Cuts (pixels)");
    // Waits for Enter or the loss of focus, because the model corrects the number. Doing that on
    // each key would rewrite digits while they are being typed.
    connect(cuts_box_, &QLineEdit::editingFinished, this,
            [this] { act([this] { m_.edit_cuts_distance(cuts_box_->text().toStdString()); }); });
    gy->addWidget(cuts_box_, row++, 1);
    x1_label_ = new QLabel("X1 offset", ycuts_);
    x1_label_->setToolTip("First X");
    gy->addWidget(x1_label_, row, 0);
    x1_box_ = box(ycuts_, &f.x1_offset, "The first cut X-coordinate");
    gy->addWidget(x1_box_, row++, 1);
    x2_label_ = new QLabel("X2 offset", ycuts_);
    x2_label_->setToolTip("Last X");
    gy->addWidget(x2_label_, row, 0);
    x2_box_ = box(ycuts_, &f.x2_offset, "The last cut X-coordinate");
    gy->addWidget(x2_box_, row++, 1);
    auto* search_zone = new QGroupBox(" Search zone", ycuts_);
    auto* gs = new QGridLayout(search_zone);
    gs->addWidget(new QLabel(" byX +/-", search_zone), 0, 0);
    gs->addWidget(box(search_zone, &f.search_by_x), 0, 1);
    gs->addWidget(new QLabel(" byY +/-", search_zone), 1, 0);
    gs->addWidget(box(search_zone, &f.search_by_y), 1, 1);
    gy->addWidget(search_zone, row++, 0, 1, 2);
    auto* fit_region = new QGroupBox("Fit region", ycuts_);
    auto* gf = new QGridLayout(fit_region);
    gf->addWidget(new QLabel("left offset", fit_region), 0, 0);
    gf->addWidget(box(fit_region, &f.left_offset), 0, 1);
    gf->addWidget(new QLabel("right offset", fit_region), 1, 0);
    gf->addWidget(box(fit_region, &f.right_offset), 1, 1);
    gy->addWidget(fit_region, row++, 0, 1, 2);
    median_ = option(ycuts_, "Median", [this] { m_.form().search = SearchOption::Median; });
    min_ = option(ycuts_, "Min", [this] { m_.form().search = SearchOption::Min; });
    // Radio buttons with the same parent exclude each other, so without a group of their own
    // Median and Min would clear the choice of the Y fit, whose buttons also belong to this frame.
    auto* search_group = new QButtonGroup(ycuts_);
    search_group->addButton(median_);
    search_group->addButton(min_);
    gy->addWidget(median_, row, 0);
    gy->addWidget(min_, row++, 1);
    smooth_before_ = check(ycuts_, "", [this](bool v) { m_.form().smooth7_before = v; });
    smooth_before_->setToolTip("7 points Smooth before Min/Med");
    gy->addWidget(smooth_before_, row++, 0);
    v2->addWidget(ycuts_);
    xdir_ = new QGroupBox("X direction", p2);
    auto* gx = new QGridLayout(xdir_);
    const std::pair<const char*, XMethodOption> x_options[] = {{"spline interp.", XMethodOption::SplineInterp},
                                                               {"hyperbola", XMethodOption::Hyperbola},
                                                               {"spline approx.  order", XMethodOption::SplineApprox}};
    // The counter starts again for the new grid. Three options take rows 0 to 2, and the degree
    // box again lands beside the last one.
    row = 0;
    for (const auto& [caption, value] : x_options) {
      const XMethodOption v = value;
      // Goes through the model, unlike the Y fit options, because the choice also shows or hides
      // the clipping iterations.
      auto* r = option(xdir_, caption, [this, v] { m_.set_x_method(v); });
      x_buttons_.emplace_back(r, v);
      gx->addWidget(r, row++, 0);
    }
    gx->addWidget(box(xdir_, &f.spline_deg_x, "Spline degree (2-9)"), row - 1, 1);
    x_iter_label_ = new QLabel("3*SigmaClip Iters", xdir_);
    gx->addWidget(x_iter_label_, row, 0);
    x_iter_box_ = box(xdir_, &f.spline_deg_x_iters);
    gx->addWidget(x_iter_box_, row++, 1);
    smooth_x_ = check(xdir_, "smooth7", [this](bool v) { m_.form().smooth7_along_x = v; });
    gx->addWidget(smooth_x_, row++, 0);
    v2->addWidget(xdir_);
    // Written straight into the form since no other control depends on it; Apply hands the form on
    // as a whole.
    save_bg_ = check(p2, "save background in a FITS file", [this](bool v) { m_.form().save_background = v; });
    save_bg_->setToolTip("Save background as FITS file");
    v2->addWidget(save_bg_);
    auto* nav2 = new QHBoxLayout;
    auto* back2 = new QPushButton("<-- Back", p2);
    auto* next2 = new QPushButton("Next -->", p2);
    connect(back2, &QPushButton::clicked, this, [this] { act([this] { m_.choose_tab(1); }); });
    connect(next2, &QPushButton::clicked, this, [this] { act([this] { m_.choose_tab(3); }); });
    nav2->addWidget(back2);
    nav2->addWidget(next2);
    v2->addLayout(nav2);
    tabs_->addTab(new ShrinkablePage(p2), "Background");
    tabs_->setTabToolTip(1, "Scattered light subtraction");

    // Page 3, "Extraction".
    auto* p3 = new QWidget;
    auto* v3 = new QVBoxLayout(p3);
    scattered_only_ = check(p3, "Remove scattered light only (Do not extract)",
                            [this](bool v) { m_.set_scattered_light_only(v); });
    v3->addWidget(scattered_only_);
    method_frame_ = new QGroupBox("Method", p3);
    auto* hm = new QHBoxLayout(method_frame_);
    // These three have a frame of their own as parent, so they exclude each other without a button
    // group.
    simple_ = option(method_frame_, "Simple Integration", [this] { m_.set_method(MethodOption::Simple); });
    gauss_ = option(method_frame_, "Gauss Fit", [this] { m_.set_method(MethodOption::GaussFit); });
    optimal_ = option(method_frame_, "Optimal", [this] { m_.set_method(MethodOption::Optimal); });
    hm->addWidget(simple_);
    hm->addWidget(gauss_);
    hm->addWidget(optimal_);
    v3->addWidget(method_frame_);
    extraction_frame_ = new QGroupBox("Extraction", p3);
    auto* ge = new QGridLayout(extraction_frame_);
    aperture_label_ = new QLabel("Aperture", extraction_frame_);
    aperture_label_->setToolTip("Disabled fo IRAF-type mask");
    ge->addWidget(aperture_label_, 0, 0);
    aperture_box_ = box(extraction_frame_, nullptr, "Disabled if the mask is IRAF-type");
    // A number out of range is refused by the model with a message; the refresh that follows puts
    // the last accepted text back into the box.
    connect(aperture_box_, &QLineEdit::editingFinished, this,
            [this] { act([this] { m_.edit_aperture(aperture_box_->text().toStdString()); }); });
    ge->addWidget(aperture_box_, 0, 1);
    auto* output = new QGroupBox(" Output to file ", extraction_frame_);
    auto* vo = new QVBoxLayout(output);
    const std::pair<const char*, OutputForm> forms[] = {{"echelle (normal)", OutputForm::Echelle},
                                                        {"merge all orders", OutputForm::MergeAllOrders},
                                                        {"save each strip", OutputForm::SaveEachStrip},
                                                        {"Odd/Even separately", OutputForm::OddEvenSeparately}};
    for (const auto& [caption, value] : forms) {
      const OutputForm v = value;
      // The choice touches only the form, and the two output flags in the settings are left alone
      // here.
      auto* r = option(output, caption, [this, v] { m_.form().output = v; });
      if (v == OutputForm::OddEvenSeparately) r->setToolTip("Odd and Even Orders Separately");
      output_buttons_.emplace_back(r, v);
      vo->addWidget(r);
    }
    ge->addWidget(output, 1, 0, 1, 2);
    thar_ = check(extraction_frame_, "mark as ThAr", [this](bool v) { m_.form().mark_thar = v; });
    thar_->setStyleSheet("color: red;");
    ge->addWidget(thar_, 2, 0);
    only_ = check(extraction_frame_, " only order to save", [this](bool v) { m_.set_only_order(v); });
    ge->addWidget(only_, 3, 0);
    only_box_ = box(extraction_frame_, nullptr);
    // The corrected number comes back through the model: "3.9" typed here is shown as 3 after
    // Enter.
    connect(only_box_, &QLineEdit::editingFinished, this,
            [this] { act([this] { m_.edit_only_order(only_box_->text().toStdString()); }); });
    ge->addWidget(only_box_, 3, 1);
    auto* clean = new QGroupBox("Clean", extraction_frame_);
    clean->setToolTip("Remove Cosmic Rays Hits");
    auto* gc = new QGridLayout(clean);
    clean_ = check(clean, "Remove Cosmic Rays Hits", [this](bool v) { m_.set_clean(v); });
    gc->addWidget(clean_, 0, 0, 1, 2);
    chunk_label_ = new QLabel("Chunk Size", clean);
    gc->addWidget(chunk_label_, 1, 0);
    chunk_box_ = box(clean, &f.chunk_size, "CLEAN: Length of the Chunk. Must be >10");
    gc->addWidget(chunk_box_, 1, 1);
    sigma_label_ = new QLabel("nSigma", clean);
    gc->addWidget(sigma_label_, 2, 0);
    sigma_box_ = box(clean, &f.clean_sigma, "nSigma for SigmaClip");
    gc->addWidget(sigma_box_, 2, 1);
    ge->addWidget(clean, 4, 0, 1, 2);
    v3->addWidget(extraction_frame_);
    edit_frame_ = new QGroupBox("Edit extracted spectra", p3);
    auto* gd = new QGridLayout(edit_frame_);
    // The two boxes in this frame work differently: this one writes its setting at once through
    // the model, while the sequence of orders stays in the form until Apply.
    invert_ = check(edit_frame_, "Invert the wavelength direction", [this](bool v) { m_.set_invert_wavelength(v); });
    gd->addWidget(invert_, 0, 0, 1, 2);
    flip_ = check(edit_frame_, "Invert the sequence of Orders", [this](bool v) { m_.form().flip_orders = v; });
    gd->addWidget(flip_, 1, 0, 1, 2);
    gd->addWidget(new QLabel("Left clip", edit_frame_), 2, 0);
    gd->addWidget(box(edit_frame_, &f.left_clip), 2, 1);
    auto* right_label = link([this] { m_.click_right_clip(); });
    right_label->setText("Right clip");
    // Replaces the red style that link() gave the button, so it looks like the plain label of the
    // row above while a click still asks for the right limit.
    right_label->setStyleSheet("text-align: left;");
    gd->addWidget(right_label, 3, 0);
    gd->addWidget(box(edit_frame_, &f.right_clip), 3, 1);
    v3->addWidget(edit_frame_);
    visualize_ = check(p3, "Visualize processing (Slows down the process!)", [this](bool v) { m_.set_visualize(v); });
    v3->addWidget(visualize_);
    group_ = check(p3, "Process group of images", [this](bool v) { m_.set_process_group(v); });
    v3->addWidget(group_);
    auto* back3 = new QPushButton("<-- Back", p3);
    connect(back3, &QPushButton::clicked, this, [this] { act([this] { m_.choose_tab(2); }); });
    v3->addWidget(back3);
    tabs_->addTab(new ShrinkablePage(p3), "Extraction");
    tabs_->setTabToolTip(2, "Set Extraction options");
    // Connected after the pages are added, because adding the first page already emits this
    // signal. The index counts from 0 and the model's tabs from 1.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) {
      // refresh() moves the tab itself and so triggers this slot; the flag keeps that from
      // starting a second action inside the first.
      if (!refreshing_) act([this, i] { m_.choose_tab(i + 1); });
    });

    // The processing view, hidden until the batch runs.
    picture_ = new QLabel(this);
    picture_->setStyleSheet("background: black;");
    // The minimum size is that of the canvas, 560 x 380, so the picture is not cut when the label
    // replaces the pages.
    picture_->setMinimumSize(canvas_.width(), canvas_.height());
    picture_->setVisible(false);
    outer->addWidget(picture_);
    progress_ = new QProgressBar(this);
    // Stays hidden until the batch sets a range.
    progress_->setVisible(false);
    outer->addWidget(progress_);

    // Below the pages.
    auto* bottom = new QHBoxLayout;
    // These two stay children of the dialog and not of a page, so they can be clicked whichever
    // tab is open.
    adu_ = link([this] { m_.click_adu(); });
    noise_ = link([this] { m_.click_noise(); });
    bottom->addWidget(adu_);
    bottom->addWidget(noise_);
    bottom->addStretch();
    extract_ = new QPushButton("Extract", this);
    apply_ = new QPushButton("Apply", this);
    auto* cancel = new QPushButton("Cancel", this);
    // The click returns only when the batch is over. The refresh and the closing in act() come
    // after that, which is why the batch needs show_state() to bring up its view.
    connect(extract_, &QPushButton::clicked, this, [this] { act([this] { m_.extract(); }); });
    connect(apply_, &QPushButton::clicked, this, [this] { act([this] { m_.apply(); }); });
    connect(cancel, &QPushButton::clicked, this, [this] { act([this] { m_.cancel(); }); });
    bottom->addWidget(extract_);
    bottom->addWidget(apply_);
    bottom->addWidget(cancel);
    outer->addLayout(bottom);
  }

  void refresh() {
    // Set for the whole pass, so that the tab change below is not taken for one made by the user.
    refreshing_ = true;
    const OptionsControls& c = m_.controls();
    const ExtractionForm& f = m_.form();
    setWindowTitle(q(c.caption));
    tabs_->setCurrentIndex(c.tab - 1);
    // A box is rewritten only if its text differs from the field. Setting the same text again
    // would move the cursor to the end while the user is editing.
    for (auto& [edit, field] : boxes_)
      if (field && edit->text().toStdString() != *field) edit->setText(q(*field));
    fixed_->setChecked(f.fixed_mask);
    mask_text_->setVisible(c.mask_path_visible);
    mask_text_->setText(q(c.mask_path_text));
    mask_type_->setText(q(f.mask_type_label));
    iraf_->setText(q(c.iraf_label));
    centering_->setChecked(f.centering);
    pm_->setEnabled(c.centering_box_enabled);
    centering_box_->setEnabled(c.centering_box_enabled);
    tilt_->setChecked(c.tilt_checked);
    tilt_text_->setVisible(c.tilt_path_visible);
    tilt_text_->setText(q(c.tilt_path_text));
    subtract_->setChecked(f.subtract);
    subtract_->setEnabled(c.subtract_enabled);
    // Frames that do not apply are hidden, whereas single boxes that do not apply stay visible and
    // are only greyed out.
    ycuts_->setVisible(c.y_cuts_frame_visible);
    xdir_->setVisible(c.x_direction_frame_visible);
    save_bg_->setVisible(c.save_background_visible);
    save_bg_->setChecked(f.save_background);
    gapless_->setChecked(f.gapless);
    // The casts give the list one element type; labels and line edits mixed would not compile.
    for (QWidget* w : {static_cast<QWidget*>(cuts_label_), static_cast<QWidget*>(cuts_box_),
                       static_cast<QWidget*>(x1_label_), static_cast<QWidget*>(x1_box_),
                       static_cast<QWidget*>(x2_label_), static_cast<QWidget*>(x2_box_)})
      w->setEnabled(c.cuts_enabled);
    // Written on each pass, so a corrected value replaces what was typed: with 2048 columns "5000"
    // turns into 2048.
    cuts_box_->setText(q(c.cuts_distance_text));
    // Qt ignores clearing the checked button of an exclusive set; checking the new one is what
    // clears the old. When the choice moves from polyline to parabola, the first call does nothing
    // and the fourth does the work.
    for (auto& [button, value] : ycut_buttons_) button->setChecked(f.ycut == value);
    // With None no button matches, so a window opened with an unknown method shows none of the
    // three checked.
    for (auto& [button, value] : x_buttons_) button->setChecked(c.x_method == value);
    x_iter_label_->setVisible(c.x_iterations_visible);
    x_iter_box_->setVisible(c.x_iterations_visible);
    median_->setChecked(f.search == SearchOption::Median);
    min_->setChecked(f.search == SearchOption::Min);
    smooth_before_->setChecked(f.smooth7_before);
    smooth_x_->setChecked(f.smooth7_along_x);
    scattered_only_->setChecked(f.scattered_light_only);
    scattered_only_->setEnabled(c.scattered_only_enabled);
    // The three frames share one flag and vanish together when only the scattered light is
    // removed.
    method_frame_->setVisible(c.method_frames_visible);
    extraction_frame_->setVisible(c.method_frames_visible);
    edit_frame_->setVisible(c.method_frames_visible);
    simple_->setChecked(c.method == MethodOption::Simple);
    gauss_->setChecked(c.method == MethodOption::GaussFit);
    optimal_->setChecked(c.method == MethodOption::Optimal);
    aperture_label_->setEnabled(c.aperture_enabled);
    aperture_box_->setEnabled(c.aperture_enabled);
    // Comes from the form and not from the typed text, so that a refused number disappears.
    aperture_box_->setText(q(f.aperture));
    for (auto& [button, value] : output_buttons_) button->setChecked(f.output == value);
    thar_->setChecked(f.mark_thar);
    only_->setChecked(f.only_order);
    only_box_->setEnabled(c.only_order_box_enabled);
    only_box_->setText(q(c.only_order_text));
    clean_->setChecked(f.clean_cosmics);
    for (QWidget* w : {static_cast<QWidget*>(chunk_label_), static_cast<QWidget*>(chunk_box_),
                       static_cast<QWidget*>(sigma_label_), static_cast<QWidget*>(sigma_box_)})
      w->setEnabled(c.clean_boxes_enabled);
    invert_->setChecked(c.invert_wavelength);
    flip_->setChecked(f.flip_orders);
    visualize_->setChecked(c.visualize);
    visualize_->setEnabled(c.visualize_enabled);
    group_->setChecked(c.process_group);
    adu_->setText(q(c.adu_label));
    noise_->setText(q(c.noise_label));
    extract_->setEnabled(c.extract_enabled);
    apply_->setVisible(c.apply_visible);
    // Works one way only: nothing here shows the pages again, since the model closes the window
    // once the batch has returned.
    if (c.processing_view) {
      tabs_->setVisible(false);
      picture_->setVisible(true);
    }
    // Has to be reset at the very end; left on, it would make the dialog ignore the tabs the user
    // clicks.
    refreshing_ = false;
  }

  // A reference to a model owned by the caller, which must be destroyed after the dialog.
  ExtractionOptionsModel& m_;
  DrawMainViewPoints points_;
  // Holds the picture between drawing and picture_drawn(); the label gets its own pixmap made from
  // it.
  platform::Canvas canvas_;
  bool refreshing_ = false;
  // Pairs each box with the form field it edits, or with null when the model checks the number
  // first.
  std::vector<std::pair<QLineEdit*, std::string*>> boxes_;
  // The button lists keep the value with the button, so refresh() can find the one to check
  // without relying on the order on screen.
  std::vector<std::pair<QRadioButton*, YCutOption>> ycut_buttons_;
  std::vector<std::pair<QRadioButton*, XMethodOption>> x_buttons_;
  std::vector<std::pair<QRadioButton*, OutputForm>> output_buttons_;
  QTabWidget* tabs_ = nullptr;
  QCheckBox *fixed_ = nullptr, *centering_ = nullptr, *tilt_ = nullptr, *subtract_ = nullptr, *gapless_ = nullptr,
            *smooth_before_ = nullptr, *smooth_x_ = nullptr, *save_bg_ = nullptr, *scattered_only_ = nullptr,
            *thar_ = nullptr, *only_ = nullptr, *clean_ = nullptr, *invert_ = nullptr, *flip_ = nullptr,
            *visualize_ = nullptr, *group_ = nullptr;
  QLineEdit *mask_text_ = nullptr, *tilt_text_ = nullptr, *centering_box_ = nullptr, *cuts_box_ = nullptr,
            *x1_box_ = nullptr, *x2_box_ = nullptr, *x_iter_box_ = nullptr, *aperture_box_ = nullptr,
            *only_box_ = nullptr, *chunk_box_ = nullptr, *sigma_box_ = nullptr;
  QLabel *iraf_ = nullptr, *pm_ = nullptr, *cuts_label_ = nullptr, *x1_label_ = nullptr, *x2_label_ = nullptr,
         *x_iter_label_ = nullptr, *aperture_label_ = nullptr, *chunk_label_ = nullptr, *sigma_label_ = nullptr,
         *picture_ = nullptr;
  QPushButton *mask_type_ = nullptr, *adu_ = nullptr, *noise_ = nullptr, *extract_ = nullptr, *apply_ = nullptr;
  QGroupBox *ycuts_ = nullptr, *xdir_ = nullptr, *method_frame_ = nullptr, *extraction_frame_ = nullptr,
            *edit_frame_ = nullptr;
  QRadioButton *median_ = nullptr, *min_ = nullptr, *simple_ = nullptr, *gauss_ = nullptr, *optimal_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

}  // namespace

void RunExtractionOptionsWindow(ExtractionOptionsContext context, RunBatch batch, DrawMainViewPoints points,
                                QWidget* parent) {
  // Breaks a circle: the context needs its batch callback before the model exists, and the dialog
  // needs the model. The callback captures this variable by reference and sees the dialog once it
  // is assigned below.
  OptionsDialog* dialog = nullptr;
  context.run_batch = [&dialog, &batch](const ApplyOutcome& outcome) {
    // Without a batch function an accepted Extract just closes the window.
    if (!batch || !dialog) return;
    // Applying has already switched the model to the processing view, but act() refreshes only
    // after Extract returns. Without this call the batch would draw into a hidden label.
    dialog->show_state();
    batch(outcome, *dialog);
  };
  ExtractionOptionsModel model(std::move(context));
  // Must come before the dialog is made, because its constructor shows the model's state straight
  // away.
  model.load();
  OptionsDialog d(model, std::move(points), parent);
  // Set before exec(), the only time the user can press Extract.
  dialog = &d;
  d.setWindowTitle(kOptionsCaption);
  // Opens at its whole size (Qt would cut a window to two thirds of the screen); a screen too small for it gets it
  // fitted in when it is shown, its pages then scroll.
  d.resize(d.sizeHint());
  // Blocks until the window closes, so the model, the batch function and the dialog that the
  // callback refers to stay alive for as long as it can be called.
  d.exec();
}

}  // namespace telk::extraction
