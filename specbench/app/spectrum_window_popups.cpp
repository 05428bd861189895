// The spectrum window's reference spectrum (F6 and "Show REFSPEC"), the items of its main and continuum popups,
// and the Gaussian estimate of "CALCEWGAUSS": the band dragged with the left button, the write frame on release
// and the recording of the answer. Each calls one function of the window's logic modules.
#include <memory>
#include <optional>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

#include "common/local_time.hpp"
#include "platform/gui/dialogs.hpp"
#include "specbench/backend/view_helpers.hpp"
#include "specbench/shell/command_dispatch.hpp"
#include "specbench/shell/spectrum_settings.hpp"
#include "specbench/window/borrowed_curves.hpp"
#include "specbench/app/spectrum_window_widget.hpp"

namespace telk::specbench {

void SpectrumWindowWidget::build_popup_actions() {
  SpectrumActions& actions = logic_->input().actions;
  actions.show_refspec = [this] {
    if (!context_.state) return;
    ShowRefspec(logic_->record(), context_.state->Refspec, canvas_);
    plot_view()->update();
  };
  actions.gaussian_band = [this](double x, double y, int) {
    const EwGaussEstimate e = GaussBandMove(logic_->record(), &canvas_, gauss_band_, x, y);
    if (e.measured) {
      logic_->modes().work().result_label = e.label1;
      status_label_->setText(QString::fromStdString(e.label1));
      status_label_->adjustSize();
      place_prompt_frames();
    }
    plot_view()->update();
  };
  actions.gaussian_release = [this](int, double, double) {
    std::optional<GaussPending> begun = BeginGaussRecording(logic_->record(), &canvas_, gauss_band_);
    plot_view()->update();
    if (!begun) return;
    auto pending = std::make_shared<GaussPending>(std::move(*begun));
    const bool shown = logic_->modes().wait_write([this, pending](const std::string& answer) {
      EwClipboardOptions options;
      if (const ProgramState* state = context_.state) {
        for (std::size_t k = 0; k < options.items.size(); ++k) options.items[k] = state->EwClipboardColumns[k] == 1;
        options.milli_angstrom = state->EwClipboardMilliAngstrom == -1;
      }
      // The list entry's moment: "mm-dd-yyyy" and "hh:mm", local time.
      EwFinishFiles files;
      const std::string moment = history_date_time(local_time_now());  // "MM-DD-YYYY HH:MM"
      files.date = moment.substr(0, 10);
      files.time = moment.substr(11);
      if (context_.services && context_.services->ew_database) files.database = context_.services->ew_database();
      const Edition edition = context_.settings ? context_.settings->edition : Edition::Telk30;
      const EwFinished done = FinishGaussRecording(logic_->record(), *pending, answer,
                                                   value_box_->text().toStdString(), options, &clipboard_, files,
                                                   edition);
      logic_->modes().work().result_label = done.label1;
      if (!done.message.empty() && context_.dialogs) context_.dialogs->message(done.message);
    });
    if (shown) {
      value_box_->setText(QString::fromStdString(pending->text1));
      value_box_->setToolTip(QString::fromStdString(pending->label2));
    }
  };
  if (context_.settings && context_.settings->edition == Edition::Classic) build_classic_tuning();
}

// telk20t's tuning bar: "Up" and "Dn" redraw the curve being tuned with its factor moved by the step (the old
// drawing wiped in the background colour), "O" and "o" change the step that Label3 shows.
void SpectrumWindowWidget::build_classic_tuning() {
  auto* row = qobject_cast<QHBoxLayout*>(tuning_frame_->layout());
  if (!row) return;
  auto button = [this, row](const char* name, const char* text, const char* tip, std::function<void()> run) {
    auto* b = new QPushButton(text, tuning_frame_);
    b->setObjectName(name);
    if (tip) b->setToolTip(tip);
    row->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, run = std::move(run)] {
      logic_->curve_tuning.mode = logic_->input().state().tuned_curve;
      run();
      step_label_->setText(QString::fromStdString(logic_->curve_tuning.step_text()));
    });
  };
  auto move = [this](bool up) {
    ClassicCurveTuning& tuning = logic_->curve_tuning;
    if (!tuning.factor()) return;
    draw_tuned_curve(canvas_.back_colour());
    up ? tuning.up() : tuning.down();
    draw_tuned_curve(platform::kStandardPalette[10]);
    plot_view()->update();
  };
  button("cmdACT_UP", "Up", nullptr, [move] { move(true); });
  button("cmdACT_Down", "Dn", nullptr, [move] { move(false); });
  button("cmdACT_hiStep", "O", "increase step", [this] { logic_->curve_tuning.raise_step(); });
  button("cmdACT_loStep", "o", "decrease step", [this] { logic_->curve_tuning.lower_step(); });
  step_label_ = new QLabel(QString::fromStdString(logic_->curve_tuning.step_text()), tuning_frame_);
  step_label_->setObjectName("Label3");
  step_label_->setToolTip("step");
  row->addWidget(step_label_);
}

void SpectrumWindowWidget::draw_tuned_curve(platform::Rgb colour) {
  DrawBorrowedCurve(*logic_, canvas_, logic_->curve_tuning.mode == kBorrowedCurve2 ? 2 : 1, colour);
}

// "Get Another Cont. Marks (1)" / "(2)": the curve from the order the user names is drawn in light green and the
// window waits on the tuning frame (Approach and Close disabled) until its "ok".
void SpectrumWindowWidget::take_borrowed_curve(int16_t tuned) {
  if (logic_->modes().verdict(WindowInput::StartProcedure) == InputVerdict::Refused) return;
  if (!TakeBorrowedCurve(*logic_, tuned)) return;
  if (step_label_) step_label_->setText(QString::fromStdString(logic_->curve_tuning.step_text()));
  draw_tuned_curve(platform::kStandardPalette[10]);
  plot_view()->update();
  logic_->modes().wait_tuning({});
}

void SpectrumWindowWidget::fill_popup(QMenu* popup, const PopupChoice& choice) {
  auto item = [this, popup](const char* name, const char* text, std::function<void()> run, bool enabled = true) {
    QAction* a = popup->addAction(text);
    a->setObjectName(name);
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
      run();
      sync();
    });
    return a;
  };
  auto show_refspec = [this] { logic_->input().actions.show_refspec(); };
  auto replot = [this](int curve) {
    DrawBorrowedCurve(*logic_, canvas_, curve, platform::kStandardPalette[10]);
    plot_view()->update();
  };
  if (choice.menu == PopupMenu::Continuum) {
    // "Approach" acts only while the yes/no frame is hidden; "Initialize" drops the window's marks.
    const WindowServices* s = logic_->context().services;
    item("Approach", "Approach", [this] { logic_->input().actions.approach(); },
         bool(logic_->input().actions.approach) && !logic_->modes().frames().question);
    item("Initialize", "Initialize", [this, s] { s->curve_item(logic_->my100(), "ContInitialize"); },
         s && s->curve_item);
    item("ShowRefspec", "Show REFSPEC( F6)", show_refspec);
    // telk20t names its curve-2 items on their own.
    const bool classic = context_.settings && context_.settings->edition == Edition::Classic;
    item("menuPopupContGetMarks1", "Get Another Cont. Marks (1)", [this] { take_borrowed_curve(kBorrowedCurve1); });
    item(classic ? "menuPopupContGetMark2" : "menuPopupContGetMarks2", "Get Another Cont. Marks (2)",
         [this] { take_borrowed_curve(kBorrowedCurve2); });
    item("menuPopupReplotCurve1", "rePlot Curve 1 (F2)", [replot] { replot(1); }, choice.curve1_enabled);
    item("menuPopupReplotCurve2", "rePlot Curve 2 (F3)", [replot] { replot(2); }, choice.curve2_enabled);
    add_continuum_popup_items(popup);
    return;
  }
  popup->addSeparator();
  if (QAction* load = action("LoadIdentification")) {
    item("PopupLoadIdentification", "Load Identification (*.LIN file)", [this, load] {
      logic_->record().ListKindWanted = 2;
      load->trigger();
    }, load->isEnabled());
  }
  if (QAction* a = action("LoadSyn")) popup->addAction(a);
  item("SetAsRefspec", "Set As REFSPEC", [this] {
    if (context_.state) SetAsRefspec(logic_->record(), logic_->my100(), context_.state->Refspec, context_.progress);
  }, context_.state != nullptr);
  item("ShowRefspec", "Show REFSPEC( F6)", show_refspec);
  item("ShowBand", "Show \"Band\"", [this] {
    // The band is stored as it is: telk20t draws curve 1 times its factor, which starts again from 1.
    if (ShowBand(overlay_context(), logic_->borrowed_curve1)) logic_->curve_tuning.factor1 = 1.0;
    plot_view()->update();
  }, logic_->record().Naxis3 > 1);
  popup->addSeparator();
  item("CopyClipboard", "Copy to ClipBoard", [this] {
    const bool extended = context_.settings && context_.settings->ExtendedClipboard;
    CopyOrderToClipboard(OrderCopy::SeenPart, logic_->record(), logic_->file_name(), extended, clipboard_,
                         context_.progress);
  });
  item("CopyArray", "Copy Array", [this] {
    CopyOrderArray(logic_->record(), context_.state->ArrayClipboard);
    array_copied_ = true;
  }, context_.state != nullptr);
  item("PasteArray", "Paste Array", [this] {
    if (PasteOrderArray(logic_->record(), context_.state->ArrayClipboard) == PasteOutcome::OutOfRange) {
      if (context_.dialogs) context_.dialogs->message(kArrayOutOfRange);
      return;
    }
    repaint_plot();
  }, array_copied_ && context_.state != nullptr);
  item("FixNan", "Fix the  NaN error", [this] {
    FixNanErrors(saving_context());
    repaint_plot();
  });
  // telk20t: a ticked item lets "Linearize > Current Order" and the Gaussian convolution work on the shown part
  // of the order only.
  if (context_.settings && context_.settings->edition == Edition::Classic) {
    popup->addSeparator();
    QAction* seen = item("menuPopupAllowFragmtLinear", "Allow Linearization of \"Seen Part\" only",
                         [this] { seen_part_only_ = !seen_part_only_; });
    seen->setCheckable(true);
    seen->setChecked(seen_part_only_);
  }
  add_main_popup_items(popup);
}

}  // namespace telk::specbench
