/*
 * Connects one spectrum window to its equivalent-width, bisector and Gaussian-fit commands. The
 * constructor puts the range handlers into the window's services, then attach() builds the command
 * object from a set of hooks and ties it to the value box, the quality list, the write frame and
 * the "Calc" menu. From then on user input goes to the command object, which answers through the
 * hooks: prompts, status text, redraws and file details. Menu items and hooks read the window's
 * context and record when they run, not when they are set up. The widgets made here belong to
 * their Qt parents, while their slots use this object, so it must outlive those widgets' signals.
 */
#include "specbench/lines/widgets/spectrum_lines_menu.hpp"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QLayout>
#include <QPushButton>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>

#include "common/local_time.hpp"
#include "common/number_text.hpp"
#include "platform/gui/clipboard.hpp"
#include "specbench/common_window/ascii_datasets.hpp"
#include "specbench/common_window/common_window_target.hpp"
#include "specbench/lines/bisector_tools.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/shell/order_clipboard.hpp"

namespace telk::specbench {

// The context ends up holding the address of a member, and the handlers capture `this`, so this
// object has to stay in place and alive for as long as the context's services are used.
SpectrumLinesMenu::SpectrumLinesMenu(SpectrumWindowContext& context) {
  // This is a copy by value: services filled in on the caller's struct after this point do not
  // reach the window.
  if (context.services) services_ = *context.services;
  // Present from the start so that the modes can be entered; they act once the window is joined.
  services_.equivalent_width = [this](SpectrumRecord&, int16_t, double x1, double x2) {
    if (commands_) commands_->measure_direct(x1, x2);
  };
  services_.bisector = [this](SpectrumRecord&, int16_t, double x1, double x2) {
    if (commands_) commands_->bisector_range(x1, x2);
  };
  context.services = &services_;
}

// `window`, `canvas` and `clipboard` are kept by address and must outlive this object's use of
// them. The order inside matters: the hooks are complete before they are moved into the command
// object, and that object exists before the connections below, which use it without a test.
void SpectrumLinesMenu::attach(SpectrumWindow& window, QWidget* owner, QMenu* calc, platform::Canvas& canvas,
                               platform::Clipboard& clipboard, QLineEdit* value_box, QComboBox* quality,
                               std::function<void()> sync, std::function<void()> refresh,
                               std::function<void(int, const std::string&)> set_panel) {
  window_ = &window;
  owner_ = owner;
  clipboard_ = &clipboard;
  value_box_ = value_box;
  sync_ = std::move(sync);
  refresh_ = std::move(refresh);
  EwCommandHooks hooks;
  hooks.canvas = [&canvas] { return &canvas; };
  // The stored callback may be empty, and calling an empty std::function throws, hence the test
  // here and in the next hook.
  hooks.refresh = [this] {
    if (refresh_) refresh_();
  };
  hooks.label_changed = [this] {
    if (sync_) sync_();
  };
  hooks.clipboard = &clipboard;
  // Without `set_panel` the hook itself stays unset instead of becoming a function that does
  // nothing.
  if (set_panel) hooks.show_status = [set_panel](const std::string& text) { set_panel(7, text); };
  hooks.clipboard_options = [this] {
    EwClipboardOptions options;
    // With no program state the options keep their defaults. The two settings use different values
    // for "on": a column counts at 1, the milliangstrom flag at -1, and anything else is off.
    if (const ProgramState* state = window_->context().state) {
      for (std::size_t k = 0; k < options.items.size(); ++k) options.items[k] = state->EwClipboardColumns[k] == 1;
      options.milli_angstrom = state->EwClipboardMilliAngstrom == -1;
    }
    return options;
  };
  hooks.finish_files = [this] {
    EwFinishFiles files;
    // The split relies on fixed positions: characters 0 to 9 are the date, 10 is the blank and the
    // time starts at 11. A text shorter than 11 characters would make the second substr throw.
    const std::string moment = history_date_time(local_time_now());  // "MM-DD-YYYY HH:MM"
    files.date = moment.substr(0, 10);
    files.time = moment.substr(11);
    files.tkm_path = window_->side_files().tkm;
    files.obs_path = window_->side_files().obs;
    if (const WindowServices* s = window_->context().services; s && s->ew_database) files.database = s->ew_database();
    return files;
  };
  // The wavelength is whatever number the value box starts with at the moment of the call, or 0.0
  // when there is no box.
  hooks.rv_lab_wavelength = [this] { return value_box_ ? text::leading_number(value_box_->text().toStdString()) : 0.0; };
  hooks.show_prompt = [this](const EwPrompt& prompt) { show_prompt(prompt); };
  // A line the Gaussian fit adds to a simple mask goes to the mask's text window.
  hooks.append_text = [this](const std::string& text) {
    const WindowServices* s = window_->context().services;
    if (s && s->append_mask_text) s->append_mask_text(window_->my100(), text);
  };
  commands_ = std::make_unique<EwModeCommands>(window, std::move(hooks));
  commands_->attach();

  if (value_box_) {
    // textChanged also fires when the program sets the text, so a value written by show_prompt()
    // comes back to the command object in the same way as a typed one.
    QObject::connect(value_box_, &QLineEdit::textChanged, owner,
                     [this](const QString& text) { commands_->set_text1(text.toStdString()); });
  }
  if (quality) {
    // A typed word is undone; one chosen from the list stays (the window's write button takes the box's text).
    QObject::connect(quality, &QComboBox::editTextChanged, owner, [this, quality](const QString& text) {
      // setEditText raises editTextChanged again, so this slot runs nested for the replacement
      // word. The nesting ends once that word is in the list or quality_changed() returns it
      // unchanged.
      const std::string shown = commands_->quality_changed(text.toStdString());
      if (quality->findText(text) < 0 && shown != text.toStdString()) quality->setEditText(QString::fromStdString(shown));
    });
  }

  // The drawn Gaussian's first pixel, for its export: noted whenever the estimate is drawn.
  SpectrumActions& a = window.input().actions;
  // The view's first pixel can be fractional and a half goes to the even neighbour: 150.5 gives
  // 150, 151.5 gives 152. fill_gauss_export() later uses this noted value, so scrolling after the
  // drawing does not shift the exported curve.
  auto note_first = [this] {
    gauss_first_pixel_ = static_cast<int32_t>(text::round_half_even(window_->record().ViewFirstPixel));
  };
  // The handler is copied out before its slot is overwritten; the wrapper must call the copy,
  // since calling through the slot would call the wrapper itself. A handler assigned after
  // attach() would replace the wrapper and the pixel would no longer be noted.
  if (auto band = a.gaussian_band) {
    a.gaussian_band = [band, note_first](double x, double y, int buttons) {
      note_first();
      band(x, y, buttons);
    };
  }
  if (auto release = a.gaussian_release) {
    a.gaussian_release = [this, release, note_first](int button, double x, double y) {
      note_first();
      release(button, x, y);
      // The estimate's prompt names its list line in the value box's tip: the frame's label shows it too.
      if (window_->modes().frames().write && label2_ && value_box_) {
        // The text is taken from the box itself, so show_prompt() leaves the box alone and changes
        // just the label and the list buttons, which show when the record names a line list.
        EwPrompt shown;
        shown.text1 = value_box_->text().toStdString();
        shown.label2 = value_box_->toolTip().toStdString();
        shown.prev_next_visible = !window_->record().LineListFile.empty();
        show_prompt(shown);
      }
    };
  }

  // The record prompt's list buttons and line label join the window's write frame.
  if (auto* frame = owner->findChild<QFrame*>("FrameWriteYN"); frame && frame->layout()) {
    // If the owner has no such frame, or the frame has no layout, these three pointers stay null;
    // show_prompt() and the release handler test for that.
    prev_ = new QPushButton("<", frame);
    prev_->setObjectName("cmdPrev");
    prev_->setToolTip("Previous Record");
    next_ = new QPushButton(">", frame);
    next_->setObjectName("cmdNext");
    next_->setToolTip("Next Record");
    label2_ = new QPushButton(frame);
    label2_->setObjectName("Label2");
    label2_->setFlat(true);
    label2_->setStyleSheet("color: white;");
    frame->layout()->addWidget(prev_);
    frame->layout()->addWidget(next_);
    frame->layout()->addWidget(label2_);
    prev_->hide();
    next_->hide();
    QObject::connect(prev_, &QPushButton::clicked, owner, [this] {
      commands_->previous_record();
      label2_->setText(QString::fromStdString(commands_->prompt().label2));
    });
    QObject::connect(next_, &QPushButton::clicked, owner, [this] {
      commands_->next_record();
      label2_->setText(QString::fromStdString(commands_->prompt().label2));
    });
    // Clicking the label puts the prompt's text into the value box, and a changed text then
    // returns to the command object through the textChanged connection.
    QObject::connect(label2_, &QPushButton::clicked, owner, [this] {
      commands_->label2_clicked();
      if (value_box_) value_box_->setText(QString::fromStdString(commands_->prompt().text1));
    });
  }

  if (calc) {
    QAction* energy = calc->addAction("Energy Integral");
    energy->setObjectName("menuCalcEnergy");
    QObject::connect(energy, &QAction::triggered, owner, [this] { commands_->energy_integral(); });
  }
}

void SpectrumLinesMenu::show_prompt(const EwPrompt& prompt) {
  // Equal text is not written again, because setText would clear the selection and the undo
  // history and move the cursor to the end.
  if (value_box_ && value_box_->text().toStdString() != prompt.text1)
    value_box_->setText(QString::fromStdString(prompt.text1));
  if (label2_) label2_->setText(QString::fromStdString(prompt.label2));
  if (prev_) prev_->setVisible(prompt.prev_next_visible);
  if (next_) next_->setVisible(prompt.prev_next_visible);
}

// The items are made from the captions known when the menu is filled, but the window is looked up
// again by caption on the click, because it may have closed in between; slot 0 means not found and
// nothing happens. `caption` and `add` are captured by value since both references are gone by
// then. The change notice goes out only when `add` reports success.
void SpectrumLinesMenu::add_common_items(QMenu* menu, const std::function<bool(CommonWindowTarget&)>& add) {
  for (const std::string& caption : window_->export_items) {
    QAction* item = menu->addAction(QString::fromStdString(caption));
    const SpectrumWindowContext& c = window_->context();
    item->setEnabled(c.common_windows != nullptr);
    QObject::connect(item, &QAction::triggered, owner_, [this, caption, add] {
      const SpectrumWindowContext& ctx = window_->context();
      if (!ctx.common_windows) return;
      const int16_t slot = ctx.common_windows->find_by_caption(caption);
      if (slot == 0) return;
      CommonWindowRecordTarget target(ctx.common_windows->record(slot), ctx.common_menus ? ctx.common_menus(slot) : nullptr);
      if (add(target) && ctx.common_changed) ctx.common_changed(slot);
    });
  }
}

// Before attach() the menu is left as it is. Without dialogs the callback returns false, so no
// dataset is added and no change is announced.
void SpectrumLinesMenu::fill_gauss_export(QMenu* menu) {
  if (!window_) return;
  add_common_items(menu, [this](CommonWindowTarget& target) {
    platform::Dialogs* dialogs = window_->context().dialogs;
    return dialogs && AddGaussCurveToCommon(window_->record(), gauss_first_pixel_, target, *dialogs);
  });
}

void SpectrumLinesMenu::fill_hand_export(QMenu* menu) {
  if (!window_) return;
  // The hand profile and its pixel range are read on the click, so the export takes the profile as
  // it stands then.
  add_common_items(menu, [this](CommonWindowTarget& target) {
    platform::Dialogs* dialogs = window_->context().dialogs;
    const ModeWorkState& work = window_->modes().work();
    return dialogs && AddHandProfileToCommon(window_->record(), work.hand_first, work.hand_last,
                                             window_->input().state().hand_profile, target, *dialogs);
  });
}

void SpectrumLinesMenu::popup(const QPoint& global, const PopupChoice& choice) {
  if (!window_ || (choice.menu != PopupMenu::Gauss && choice.menu != PopupMenu::EwHand)) return;
  auto* menu = new QMenu(owner_);
  // popup() returns while the menu is still open, so the menu cannot live on the stack; closing it
  // deletes it.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Items made through this helper call sync_ after their command, so the window's menus and
  // frames follow the new state. The Common window items come from add_common_items() and do not.
  auto item = [this](QMenu* m, const char* name, const char* text, std::function<void()> run) {
    QAction* a = m->addAction(text);
    a->setObjectName(name);
    QObject::connect(a, &QAction::triggered, owner_, [this, run = std::move(run)] {
      run();
      if (sync_) sync_();
    });
  };
  if (choice.menu == PopupMenu::Gauss) {
    menu->setObjectName("mnuPopupGauss");
    QMenu* add_to = menu->addMenu("\"Add to\" gaussian curve");
    item(add_to, "mnuCopyToClipBoard4", "Clipboard", [this] {
      const SpectrumWindowContext& ctx = window_->context();
      CopyOrderToClipboard(OrderCopy::SeenPart, window_->record(), window_->file_name(),
                           ctx.settings && ctx.settings->ExtendedClipboard, *clipboard_, ctx.progress);
    });
    fill_gauss_export(add_to);
  } else {
    menu->setObjectName("mnuPopupEWHand");
    ModeWorkState& work = window_->modes().work();
    if (choice.add_to_profile_visible) {
      QMenu* add_to = menu->addMenu("\"Add to\" the Profile ");
      add_to->setObjectName("menuAddToHand");
      // `work` refers to the window's own mode state, not to a local copy, so it remains usable
      // after popup() has returned and gives the current range.
      item(add_to, "mnuCopyToClipBoard5", "ClipBoard", [this, &work] {
        const SpectrumWindowContext& ctx = window_->context();
        clipboard_->set_text(HandProfileClipboardText(window_->record(), work.hand_first, work.hand_last,
                                                      window_->input().state().hand_profile,
                                                      ctx.settings && ctx.settings->ExtendedClipboard));
      });
      item(add_to, "mnuAddToHandtoTab", "Save to *.tab", [this, &work] {
        const SpectrumWindowContext& ctx = window_->context();
        if (!ctx.dialogs || !ctx.settings || !ctx.state) return;
        DatasetFileContext files(*ctx.settings, *ctx.dialogs);
        files.log = ctx.state->LogPath;
        const std::string text1 = value_box_ ? value_box_->text().toStdString() : std::string();
        SaveHandProfileTab(window_->record(), text1, work.hand_first, work.hand_last,
                           window_->input().state().hand_profile, ctx.state->TabFolder, last_tab_name_, files);
      });
      fill_hand_export(add_to);
    }
    if (choice.bisector_items_visible) {
      item(menu, "menuBisector_Write", "Write Bisector in file", [this] { commands_->write_bisector(); });
      item(menu, "menuBisector_to_Clipboard", "Copy Bisector to Clipboard", [this] { commands_->copy_bisector(); });
    }
  }
  // A hand menu with both visibility flags off has no items. It is never shown, so it would never
  // close and delete itself; it is deleted here instead.
  if (menu->isEmpty()) {
    delete menu;
    return;
  }
  menu->popup(global);
}

// The frame belongs to `parent` and starts hidden; show_bisector_frame() places and shows it.
QFrame* SpectrumLinesMenu::build_bisector_frame(QWidget* parent, std::function<void()> restore) {
  bisector_frame_ = new QFrame(parent);
  bisector_frame_->setObjectName("FrameBisec");
  bisector_frame_->setStyleSheet("background: black; color: white;");
  auto* row = new QHBoxLayout(bisector_frame_);
  row->setContentsMargins(2, 2, 2, 2);
  auto* width = new QLineEdit("21", bisector_frame_);
  width->setObjectName("TextBisecMedFit");
  width->setToolTip("Median filter width");
  width->setMaximumWidth(40);
  // Each button joins the row as it is made, so the order of the calls is the order from left to
  // right, after the width box.
  auto button = [this, row](const char* name, const char* text, const char* tip) {
    auto* b = new QPushButton(text, bisector_frame_);
    b->setObjectName(name);
    b->setToolTip(tip);
    row->addWidget(b);
    return b;
  };
  row->addWidget(width);
  QPushButton* apply = button("CommandBisecMedFit", "apply", "Apply median smoothing");
  QPushButton* back = button("CommandBisecRestore", "restore", "Restore spectrum");
  QPushButton* divide = button("CommandBisecNormal", "divide", "Continuum normalization");
  auto* steps = new QCheckBox("5% step", bisector_frame_);
  steps->setObjectName("Check1");
  row->addWidget(steps);
  QObject::connect(apply, &QPushButton::clicked, bisector_frame_, [this, width] {
    // The width goes over as typed text, and the drawing is refreshed only if the command reports
    // success.
    if (commands_ && commands_->bisector_frame_median(width->text().toStdString()) && refresh_) refresh_();
  });
  // The restore runs before the refresh so that the redraw shows the reread order.
  QObject::connect(back, &QPushButton::clicked, bisector_frame_, [this, restore = std::move(restore)] {
    if (restore) restore();
    if (refresh_) refresh_();
  });
  QObject::connect(divide, &QPushButton::clicked, bisector_frame_, [this] {
    if (commands_) commands_->bisector_frame_divide();
    if (refresh_) refresh_();
  });
  QObject::connect(steps, &QCheckBox::toggled, bisector_frame_, [this](bool on) {
    if (commands_) commands_->set_five_percent_steps(on);
  });
  bisector_frame_->hide();
  return bisector_frame_;
}

void SpectrumLinesMenu::show_bisector_frame(bool visible, int x) {
  if (!bisector_frame_) return;
  // The position is set only on the change from hidden to shown: a frame opened at x = 120 stays
  // there if a later call passes 300. A negative x is held at 0, so -15 puts the frame at the left
  // edge.
  if (visible && !bisector_frame_->isVisible()) {
    bisector_frame_->move(std::max(0, x), 0);
    bisector_frame_->adjustSize();
  }
  bisector_frame_->setVisible(visible);
}

}  // namespace telk::specbench
