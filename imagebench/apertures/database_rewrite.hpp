// SaveMask - writes the edited apertures of one workshop image as an IRAF aperture database, using an existing
// database as the template.
//
// Records and lines are split as the numerical library's reader splits them: lines end at LF (a CR before it
// dropped), a record starts at a line whose first characters are "begin", and "center", "low", "high" and "sample"
// are the lines whose first item (items are separated by blanks, TABs, commas and CRs) is that word, whole; their
// numbers are read by the reader's number rule. Every line of the template reaches the new file unchanged except
// eight kinds inside aperture records: those four, the begin line, and the lines whose key (TABs made blanks,
// trimmed) begins "image", "xmin" or "xmax". These are rebuilt from the image's limits at the workshop's cross-cut
// column c:
//   begin   aperture <name> <N> P Q          (no TAB)        image   <name>                     (1 TAB)
//   center  P Q                   (1 TAB)    low     B D3 / D3 B (rotated)                     (1 TAB)
//   high    E D5 / D5 E (rotated) (1 TAB)    xmin D1, xmax D7, sample D1:D2 D6:D7 ("#0.00000") (2 TABs)
// with Dk = Lk - L4 in single precision (print form: a blank before a non-negative value, one after; D3 and D5 the
// edges half a row outside limits 3 and 5, or inside when limit 3 lies above limit 5), B = 1 - c
// and E = Columns - c in "#0.#" (the aperture spans every column), P Q = c ("#0.#") and the centre ("#0.0000"),
// swapped when rotated, N the record's own aperture number and <name> the target's file name without its first
// two characters ("ap").
//
// The k-th record of the template takes the limits of order k. The centre written is L4 minus the record's trace
// curve at c as the library reader evaluates it (a curve of an unknown type counts as 0), so that reading the
// file back gives L4 again, at c and along the whole trace.
//
// Refused, with nothing written and the old file kept: a template that cannot be read or whose traces cannot be
// evaluated, more records than the image has orders, a begin line without an aperture number in 1..orders, a
// target name shorter than two characters, a cross-cut column outside the image, limits that are not finite.
// Lines of any ending are read; the new file has LF after every line and is written whole (the folder
// "database" is created when missing). Template and target may be the same file.
//
// The target is the image's database as the workshop found it (`target`: its path and the version it had before
// the workshop read it, or its absence); the limits written are what the workshop read and edited. The target's
// folder is held (PairRewrite of the version) from before the template is read to the rename, and a target that
// another program changed since (another workshop's save, IRAF's apall rewriting it, an editor; made or removed) is
// refused by name ("<file> changed on disk since it was opened: ...") with nothing written. `target` becomes the
// version the save left.
#pragma once

#include <string>

#include "common/result.hpp"
#include "imagebench/apertures/workshop_records.hpp"

namespace telk::apertures {

Result SaveMask(const std::string& old_database_path, FileVersion& target, const WorkshopGroup& group,
                int image_index);

}  // namespace telk::apertures
