// The "Spectral parallax" calculator: the distance of a star from V, Mv, R and E(B-V) by
// Mv = V - 5 log(d) + 5 - R E(B-V), E(B-V) from the observed and intrinsic colours, Mv and (B-V)0 picked from four
// published calibrations by spectral type and luminosity class, and the distance from the equivalent widths of the
// interstellar CaII K and H lines. Every value lives in the window's texts, read by their leading number.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "specbench/files/edition.hpp"

namespace telk::specbench {

// One calibration table: its caption (which published calibration it is: year, kind of source and quantity) and its
// cells, row 0 the classes ("Sp\L" top left), column 0 the spectral types; empty texts are empty cells. mv: a table
// of absolute magnitudes (else intrinsic colours).
struct ParallaxTable {
  std::string caption;
  bool mv = true;
  const std::vector<std::vector<std::string>>* cells = nullptr;
};

// The four tables in the order of their option buttons.
const std::array<ParallaxTable, 4>& ParallaxTables();
// The caption of the CaII frame, with the relation it uses in brackets (the classic build uses the earlier one).
extern const char* const kCaIIFrameCaption;
extern const char* const kCaIIFrameCaptionClassic;
const char* CaIIFrameCaption(Edition edition);

class SpectroscopicParallax {
 public:
  // The texts of the boxes, with their start texts.
  std::string V = "0", Mv = "-10", R = "3.1", EBV = "0.0", BV = "0.0", BV0 = "0.0", K = "0", H = "0";
  std::string answer = "d (pc) =";
  std::string caption = "Spectral parallax";
  Edition edition = Edition::Telk30;

  // "Calculate Distance": d = 10^((V - Mv + 5 - R E(B-V)) / 5) pc, rounded (halves to even), shown after
  // "d(pc) = ". A distance that is not finite or does not fit a 32-bit whole number leaves `answer` as it was.
  void CalculateDistance();
  // "calc": E(B-V) = (B-V) - (B-V)0 into its box (general number form), then the distance.
  void CalculateReddening();
  // A click on cell (row, col) of table `table` (0..3, title row and column excluded).
  void ClickCell(int table, int row, int col);
  // A change of the K or H text: d = 77 + (2.78 + 2.6 / (K/H - 0.932)) H, shown after "d(pc)=", unless H is 0 or
  // K/H is 1.3 or less.
  void CaIIChanged();
  // A change of the K text and of the H text. The classic build answers each alone, without the ratio test:
  // d = 95 + 2.78 |K| for K, d = 102 + 4.58 |H| for H, shown after "d(pc)="; otherwise both run CaIIChanged.
  void KChanged();
  void HChanged();

 private:
  void show(double d, const char* prefix);
};

}  // namespace telk::specbench
