/*
 * Builds FITS files with astropy and IRAF, so that a reader can be tested on files other programs
 * wrote and on the values astropy itself finds in them. Each make_ function creates its folder,
 * runs a script that leaves files there under fixed names, and hands back a RunResult telling how
 * that went. Reference values travel through side files: a Python script writes them beside the
 * FITS file under a longer name, and a C++ function reads them back. The files must therefore be
 * made first, the side files next, and only then can the values be asked for; the reading
 * functions answer a missing side file with an empty vector.
 */
#include "tools/testsupport/foreign_fits.hpp"

#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>

#include "tools/testsupport/iraf_echelle_frames.hpp"

namespace telk::testing {

// Builds the string on the first call and returns a reference to that one static copy, which stays
// valid until the program ends. The script takes the output folder as its only argument and writes
// with overwrite=True, so it can run again in the same folder.
const std::string& foreign_fits_script() {
  // Most images share `pattern`, 30 rows of 40 pixels between 1200 and 2700, and `holes` gives
  // zero-based (row, column) pairs. The uint16 image runs from about 30000 to 40000, across the
  // signed 16-bit limit of 32767, so astropy must store it with BZERO 32768. In edge(), filler
  // cards are added until the header plus CHECKSUM, DATASUM and END reaches the wanted count: for
  // 36 the loop stops at 33 cards and END takes bytes 2800 to 2879, while for 37 it starts the
  // second block at byte 2880. Changing the cards astropy adds shifts this, which the asserts
  // catch.
  static const std::string script = R"PY(
import sys, os
import numpy as np
from astropy.io import fits

out = sys.argv[1]
def path(name): return os.path.join(out, name)

ny, nx = 30, 40
y, x = np.mgrid[0:ny, 0:nx]
pattern = 1200.0 + 1500.0 * (0.5 + 0.5 * np.sin(x / 6.0) * np.cos(y / 5.0))

def scaled(name, kind, bscale, bzero, values):
    hdu = fits.PrimaryHDU(values.astype(np.float64))
    hdu.header['OBJECT'] = 'scaled ' + kind
    hdu.scale(kind, bscale=bscale, bzero=bzero)
    hdu.writeto(path(name), overwrite=True)

scaled('scaled16.fits', 'int16', 0.0457778, 1500.0, pattern)
scaled('scaled8.fits', 'uint8', 0.5, -20.0, 10.0 + (pattern - 1200.0) / 15.0)
scaled('scaled32.fits', 'int32', 0.001, 5.0, pattern / 7.0)

fits.PrimaryHDU((30000 + (pattern - 1200.0) * 10000.0 / 1500.0).astype(np.uint16)).writeto(
    path('uint16.fits'), overwrite=True)

holes = [(0, 0), (3, 7), (10, 39), (29, 0), (29, 39), (15, 20), (16, 20)]
for bits, dtype in ((32, np.float32), (64, np.float64)):
    v = pattern.astype(dtype)
    for r, c in holes: v[r, c] = np.nan
    fits.PrimaryHDU(v).writeto(path('nan%d.fits' % bits), overwrite=True)

b = np.round(pattern).astype(np.int16)
for r, c in holes[:5]: b[r, c] = -32768
h = fits.PrimaryHDU(b)
h.header['BLANK'] = -32768
h.writeto(path('blank16.fits'), overwrite=True)

fits.PrimaryHDU(np.round(pattern).astype(np.int16)).writeto(path('checksum16.fits'), overwrite=True, checksum=True)
fits.PrimaryHDU(pattern.astype(np.float32)).writeto(path('checksum32f.fits'), overwrite=True, checksum=True)

h = fits.PrimaryHDU(np.round(pattern).astype(np.int16))
h.header['OBJECT'] = 'commentary'
h.header.add_blank('Plate data from a survey scan')
h.header.add_blank('   indented text of a blank keyword')
h.header.add_comment('a COMMENT card')
h.header.add_history('a HISTORY card')
h.header.add_blank('')
h.writeto(path('commentary.fits'), overwrite=True)

# Extensions laid out as in HST files: the primary's scaling cards describe no data of its own.
sy, sx = np.mgrid[0:10, 0:20]
sci = (290 + sx + 2 * sy).astype(np.int16)
primary = fits.PrimaryHDU()
primary.header['BITPIX'] = 16
primary.header['BZERO'] = 32768.0
primary.header['BSCALE'] = 1.0
primary.header['OBJECT'] = 'extensions'
cols = [fits.Column(name='FLUX', format='E', array=np.arange(5, dtype=np.float32)),
        fits.Column(name='NAME', format='8A', array=np.array(['a', 'b', 'c', 'd', 'e']))]
acols = [fits.Column(name='X', format='F10.3', array=np.arange(4, dtype=np.float64))]
hdus = [primary,
        fits.ImageHDU(sci, name='SCI'),
        fits.ImageHDU((40000 + sx * 10 + sy).astype(np.uint16), name='UNS'),
        fits.ImageHDU(name='NONE'),
        fits.BinTableHDU.from_columns(cols, name='BTAB'),
        fits.TableHDU.from_columns(acols, name='ATAB'),
        fits.CompImageHDU(sci, name='COMP'),
        fits.ImageHDU((sx * 0.25 + sy).astype(np.float32), name='FLT')]
fits.HDUList(hdus).writeto(path('extensions.fits'), overwrite=True)
# astropy writes an empty primary with BITPIX 8 whatever it was given; the WFPC2 files say 16 there.
with open(path('extensions.fits'), 'r+b') as f:
    head = f.read(2880)
    old = b'BITPIX  =                    8'
    assert head.count(old) == 1
    f.seek(0)
    f.write(head.replace(old, b'BITPIX  =                   16'))

fits.HDUList([fits.PrimaryHDU(), fits.BinTableHDU.from_columns(cols, name='BTAB')]).writeto(
    path('table.fits'), overwrite=True)
fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(sci)]).writeto(path('compressed.fits'), overwrite=True)

g = fits.GroupData(np.arange(30, dtype=np.float32).reshape(3, 1, 2, 5), parnames=['UU', 'VV'],
                   pardata=[np.arange(3, dtype=np.float32), np.ones(3, dtype=np.float32)], bitpix=-32)
fits.GroupsHDU(g).writeto(path('groups.fits'), overwrite=True)

fits.PrimaryHDU().writeto(path('header_only.fits'), overwrite=True)
fits.PrimaryHDU(np.array([[42.0]], dtype=np.float32)).writeto(path('one_pixel.fits'), overwrite=True)
fits.PrimaryHDU(np.zeros((5, 0), dtype=np.float32)).writeto(path('zero_axis.fits'), overwrite=True)

k = np.arange(200)
h = fits.PrimaryHDU((1000.0 + 50.0 * np.sin(k / 9.0)).astype(np.float32))
for key, value in (('CRVAL1', 5000.0), ('CDELT1', 0.977), ('CD1_1', 0.977), ('CRPIX1', 1.0), ('CTYPE1', 'LINEAR'),
                   ('DC-FLAG', 0), ('WCSDIM', 1), ('LTM1_1', 1.0), ('LTV1', 0.0), ('OBJECT', 'spectrum1d')):
    h.header[key] = value
h.writeto(path('spectrum1d.fits'), overwrite=True)

iy, ix = np.mgrid[0:40, 0:60]
h = fits.PrimaryHDU((ix + 100.0 * iy).astype(np.float32))
for key, value in (('CTYPE1', 'RA---TAN'), ('CTYPE2', 'DEC--TAN'), ('CRPIX1', 30.5), ('CRPIX2', 20.5),
                   ('CRVAL1', 150.0), ('CRVAL2', 2.2), ('CD1_1', -2.0e-4), ('CD1_2', 0.0), ('CD2_1', 0.0),
                   ('CD2_2', 2.0e-4), ('LTV1', -10.0), ('LTV2', -5.0), ('LTM1_1', 1.0), ('LTM2_2', 1.0),
                   ('OBJECT', 'image with wcs')):
    h.header[key] = value
h.writeto(path('image_wcs.fits'), overwrite=True)
# Headers whose END card is card 36 (the last of a block), 37 (alone in a second block), 72 and 73: scaled 16-bit
# data with an empty card and CHECKSUM and DATASUM, which the writers that drop cards take out.
def edge(end_card):
    hdu = fits.PrimaryHDU(pattern.copy())
    hdu.header['OBJECT'] = 'END on card %d' % end_card
    hdu.scale('int16', bscale=0.0457778, bzero=1500.0)
    hdu.header.add_blank('', before='OBJECT')
    k = 1
    while len(hdu.header) + 3 < end_card:  # CHECKSUM, DATASUM and END still to come
        hdu.header['FILL%03d' % k] = (k, 'a card that fills the header')
        k += 1
    hdu.writeto(path('edge%d.fits' % end_card), overwrite=True, checksum=True)
    with open(path('edge%d.fits' % end_card), 'rb') as f:
        head = f.read(2880 * 3)
    assert head[80 * (end_card - 1):80 * end_card].startswith(b'END     '), end_card
    assert head[80 * 6:80 * 7] == b' ' * 80
for n in (36, 37, 72, 73):
    edge(n)

h = fits.PrimaryHDU(pattern.astype(np.float32))
h.header['LONGSTRN'] = 'OGIP 1.0'
h.header['OBJECT'] = ('HD 12345 observed through thin cirrus at high airmass, the second of three exposures '
                      "of the star's B component")
h.header['OBSERVER'] = "O'Brien & Smith, with a name long enough to go on over the end of its card"
h.header['EXPTIME'] = 300.0
h.writeto(path('continue.fits'), overwrite=True)
assert open(path('continue.fits'), 'rb').read(2880).count(b'CONTINUE  ') == 2

p = fits.PrimaryHDU(np.round(pattern).astype(np.int16))
p.header['OBJECT'] = 'science and errors'
fits.HDUList([p, fits.ImageHDU(sci, name='SCI'),
              fits.ImageHDU(np.sqrt(sci.astype(np.float32)), name='ERR')]).writeto(path('sci_err.fits'), overwrite=True)

for bits, dtype in ((32, np.float32), (64, np.float64)):
    v = pattern.astype(dtype)
    for r, c in holes[:3]: v[r, c] = np.nan
    for r, c in holes[3:5]: v[r, c] = np.inf
    for r, c in holes[5:]: v[r, c] = -np.inf
    fits.PrimaryHDU(v).writeto(path('inf%d.fits' % bits), overwrite=True)

fits.HDUList([fits.PrimaryHDU(), fits.CompImageHDU(pattern.astype(np.float32))]).writeto(
    path('tiles.fz'), overwrite=True)

)PY";
  return script;
}

RunResult write_astropy_primary_values(const std::filesystem::path& dir) {
  static const std::string script = R"PY(
import sys, os, glob
import numpy as np
from astropy.io import fits
for path in sorted(glob.glob(os.path.join(sys.argv[1], '*.fits'))):
    with fits.open(path) as hdus:
        primary = hdus[0]
        if isinstance(primary, fits.GroupsHDU) or primary.data is None or primary.data.size == 0:
            continue
        np.asarray(primary.data, dtype=np.float32).astype('<f4').tofile(path + '.astropy.f32')
)PY";
  return run_python(script, {dir.string()});
}

// Reads back what write_astropy_primary_values left for this file. An empty result means that
// there is no side file, as for a primary without data; it does not tell this from a script that
// was never run.
std::vector<float> astropy_primary_values(const std::filesystem::path& fits_file) {
  const std::filesystem::path values = fits_file.string() + ".astropy.f32";
  if (!std::filesystem::exists(values)) return {};
  const std::string bytes = read_file(values);
  // Four bytes a value: the 30 by 40 images give 4800 bytes and so 1200 floats.
  std::vector<float> out(bytes.size() / 4);
  for (size_t k = 0; k < out.size(); ++k) {
    uint32_t bits = 0;
    // Goes from the highest byte down, so the result does not depend on the byte order of the
    // machine. The bytes 00 00 80 3F of 1.0 build up as 3F, 3F80, 3F8000, 3F800000. Without the
    // cast to unsigned char, a byte such as 80 could be sign-extended and set all the bits above
    // it.
    for (int b = 3; b >= 0; --b) bits = bits << 8 | static_cast<unsigned char>(bytes[4 * k + static_cast<size_t>(b)]);
    // Copies the bit pattern rather than converting the number, so NaN and the infinities arrive
    // as they were written.
    std::memcpy(&out[k], &bits, 4);
  }
  return out;
}

// Works in two stages: IRAF makes the spectra, then Python derives further files from them and
// adds some of its own. The result is IRAF's when IRAF fails, exit code 1 with the missing name in
// the error text when an expected file is absent, and otherwise that of the Python script.
RunResult make_foreign_spectra(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  // Shared by the four mk1dspec calls and appended straight after the seed, so the leading blank
  // is needed to keep "seed=1" and "ap=1" apart. The negative peak makes the lines absorption
  // lines.
  const std::string spectrum =
      " ap=1 rv=0. z=no title=\"\" naps=1 header=\"\" continuum=1000. slope=0. temperature=0. fnu=no lines=\"\" "
      "profile=\"gaussian\" peak=-0.35 gfwhm=3.0 lfwhm=1.0 comments=no";
  // The order of the tasks matters. mkechelle makes the frame, mknoise changes it in place because
  // its output is empty, and apall extracts three orders from it into band.fits, with extras=yes
  // adding further bands beside the spectra. sapertures then needs the finished bandid.txt, whose
  // first line creates the file and whose other two append to it. ms.fits joins three spectra of
  // 300 pixels with different ranges, so each row has a step of its own, and it must exist before
  // msnm.fits is made. Each "bye" leaves one package before another is loaded.
  const RunResult iraf = run_iraf_once(
      "noao\nartdata\n"
      "mk1dspec input=\"one.fits\" output=\"\" ncols=400 wstart=5000. wend=5400. nlines=20 seed=1" + spectrum + "\n"
      "mk1dspec input=\"s1.fits\" output=\"\" ncols=300 wstart=5000. wend=5150. nlines=10 seed=2" + spectrum + "\n"
      "mk1dspec input=\"s2.fits\" output=\"\" ncols=300 wstart=6000. wend=6120. nlines=10 seed=3" + spectrum + "\n"
      "mk1dspec input=\"s3.fits\" output=\"\" ncols=300 wstart=7000. wend=7200. nlines=10 seed=4" + spectrum + "\n"
      "mkechelle (\"frame\", ncols=120, nlines=256, norders=3, title=\"BANDS\", pixsize=0.018, cf=590., "
      "continuum=1000., make=yes, list=no, comments=no)\n"
      "mknoise (\"frame\", output=\"\", background=50., gain=1., rdnoise=5., poisson=yes, seed=1, ncosrays=0, "
      "comments=no)\n"
      "bye\nbye\nnoao\ntwodspec\napextract\n"
      "apall (\"frame\", output=\"band\", apertures=\"\", format=\"echelle\", profiles=\"\", interactive=no, "
      "extras=yes, review=no, background=\"fit\", weights=\"variance\", clean=no, nsubaps=1, find=yes, recenter=yes, "
      "resize=no, edit=no, trace=yes, fittrace=no, extract=yes, nfind=3, b_sample=\"-12:-8,8:12\", readnoise=5, "
      "gain=1)\n"
      "bye\nbye\nonedspec\n"
      // The aperture table is written by the script itself: it runs in a folder of its own.
      "print (\"1 1 0 4500.0 0.35 0. INDEF INDEF\", > \"bandid.txt\")\n"
      "print (\"2 2 0 4850.0 0.35 0. INDEF INDEF\", >> \"bandid.txt\")\n"
      "print (\"3 3 0 5200.0 0.35 0. INDEF INDEF\", >> \"bandid.txt\")\n"
      "sapertures (\"band\", apertures=\"\", apidtable=\"bandid.txt\", wcsreset=no, verbose=no)\n"
      "scopy \"s1.fits,s2.fits,s3.fits\" ms.fits format=multispec renumber=yes\n"
      "disptrans one.fits nm.fits units=nm\n"
      "disptrans one.fits um.fits units=microns\n"
      "disptrans one.fits wn.fits units=\"inverse centimeters\"\n"
      "disptrans one.fits hz.fits units=hertz\n"
      "disptrans ms.fits msnm.fits units=nm\n",
      dir);
  if (iraf.exit_code != 0) return iraf;
  // An exit code of zero does not show that every task wrote its image, so the final products are
  // looked for by name. The Python stage opens ms.fits and one.fits and would otherwise fail with
  // a less telling message.
  for (const char* name : {"one.fits", "nm.fits", "um.fits", "wn.fits", "hz.fits", "ms.fits", "msnm.fits", "band.fits"})
    if (!std::filesystem::exists(dir / name)) return {1, iraf.out, std::string("IRAF made no ") + name + "\n" + iraf.err};
  // cunitnm.fits holds the pixels of one.fits with its axis in nm: 400 pixels from 500 to 540 nm
  // make a step of 40/399 = 0.10025. In wavelog.fits the logarithmic axis puts pixel 1000 at 5000
  // * exp(99.9/5000), about 5100.9, where a linear one would give 5099.9. For badcont.fits the
  // replacement is padded to 80 characters, so it covers the placeholder card exactly and the
  // cards after it stay in place; the '&' ending OBJECT is what makes a reader look for a
  // continuation.
  return run_python(R"PY(
import sys, os
import numpy as np
from astropy.io import fits
out = sys.argv[1]
def path(name): return os.path.join(out, name)
with fits.open(path('ms.fits')) as ms:
    ny, nx = ms[0].data.shape
    sy, sx = np.mgrid[0:ny, 0:nx]
    fits.HDUList([fits.PrimaryHDU(ms[0].data, ms[0].header),
                  fits.ImageHDU((1.0 + sx / 1000.0 + sy).astype(np.float32), name='SIGMA')]).writeto(
        path('mssig.fits'), overwrite=True)
values = fits.getdata(path('one.fits')).astype(np.float32)
h = fits.PrimaryHDU(values)
for key, value in (('CTYPE1', 'WAVE'), ('CUNIT1', 'nm'), ('CRVAL1', 500.0), ('CDELT1', 0.100250626566416),
                   ('CRPIX1', 1.0), ('OBJECT', 'cunit nm')):
    h.header[key] = value
h.writeto(path('cunitnm.fits'), overwrite=True)
k = np.arange(1000)
h = fits.PrimaryHDU((1000.0 + 80.0 * np.sin(k / 13.0)).astype(np.float32))
for key, value in (('CTYPE1', 'WAVE-LOG'), ('CUNIT1', 'Angstrom'), ('CRVAL1', 5000.0), ('CDELT1', 0.1),
                   ('CRPIX1', 1.0), ('OBJECT', 'wave-log')):
    h.header[key] = value
h.writeto(path('wavelog.fits'), overwrite=True)
y, x = np.mgrid[0:30, 0:40]
pattern = (1200.0 + 1500.0 * (0.5 + 0.5 * np.sin(x / 6.0) * np.cos(y / 5.0))).astype(np.float32)
cz, cy, cx = np.mgrid[0:3, 0:40, 0:60]
h = fits.PrimaryHDU((1000.0 * (cz + 1) + cx + 100.0 * cy).astype(np.float32))
h.header['OBJECT'] = 'cube'
h.writeto(path('cube.fits'), overwrite=True)

# A CONTINUE card without a string whose comment holds apostrophes: astropy writes no such card, so a
# placeholder card is overwritten with it.
h = fits.PrimaryHDU(pattern)
h.header['OBJECT'] = 'abc&'
h.header['PLACEHLD'] = 'x'
h.header['EXPTIME'] = 300.0
h.writeto(path('badcont.fits'), overwrite=True)
with open(path('badcont.fits'), 'r+b') as f:
    head = f.read(2880)
    at = head.index(b'PLACEHLD= ')
    f.seek(at)
    f.write(b"CONTINUE  / it's a comment 'x'".ljust(80))

h = fits.PrimaryHDU(pattern)
h.header['OBJECT'] = "HD 1234 'A'"
h.writeto(path('quoted.fits'), overwrite=True)
assert b"OBJECT  = 'HD 1234 ''A'''" in open(path('quoted.fits'), 'rb').read(2880)
)PY",
                    {dir.string()});
}

// Makes three spectra of 800, 1000 and 1200 pixels and stacks them as multispec files, whose rows
// are as long as the longest, so apertures 1 and 2 end before their rows do. The three products
// differ in dispersion: linear in lin.fits, logarithmic in log.fits, Legendre polynomials in
// leg.fits.
RunResult make_short_apertures(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::string spectrum =
      " ap=1 rv=0. z=no title=\"\" naps=1 header=\"\" continuum=1000. slope=0. temperature=0. fnu=no lines=\"\" "
      "profile=\"gaussian\" peak=-0.35 gfwhm=3.0 lfwhm=1.0 comments=no";
  // `k` serves as the number in the file names, the seed of the lines and a small shift of the
  // coefficients; w1 and w2 are the wavelengths of the first and last pixel. They are whole
  // numbers because the script text adds the decimal point itself.
  struct Aperture {
    int k, pixels, w1, w2;
  };
  const Aperture apertures[] = {{1, 800, 5000, 5400}, {2, 1000, 6000, 6250}, {3, 1200, 7000, 7300}};
  std::string script = "noao\nartdata\n";
  for (const Aperture& a : apertures)
    script += "mk1dspec input=\"a" + std::to_string(a.k) + ".fits\" output=\"\" ncols=" + std::to_string(a.pixels) +
              " wstart=" + std::to_string(a.w1) + ". wend=" + std::to_string(a.w2) + ". nlines=10 seed=" +
              std::to_string(a.k) + spectrum + "\n";
  // "bye" leaves artdata and returns to noao, where onedspec can be loaded. With samedisp=no and
  // global=no each aperture keeps a wavelength range of its own instead of being brought to a
  // common one.
  script +=
      "bye\nonedspec\n"
      "scopy \"a1.fits,a2.fits,a3.fits\" lin.fits format=multispec renumber=yes\n"
      "dispcor lin.fits log.fits linearize=yes log=yes flux=no samedisp=no global=no\n";
  for (const Aperture& a : apertures) {
    // An identify database of a Legendre solution of order 3 over the spectrum's own pixels 1 .. nw.
    const std::string k = std::to_string(a.k);
    // For aperture 1, half is 200 and the coefficients are 5203.0, 200.0 and 3.0. The polynomials
    // are -1 and 1 for the linear term at the two ends and 1 for the quadratic one, so pixel 1
    // lies at 5203 - 200 + 3 = 5006 and pixel 800 at 5406, while the middle lies at 5203 - 1.5 =
    // 5201.5. The quadratic term is what keeps the solution from being a linear one.
    const double half = (a.w2 - a.w1) / 2.0;
    char c1[32], c2[32], c3[32];
    std::snprintf(c1, sizeof c1, "%.1f", a.w1 + half + 3.0 * a.k);
    std::snprintf(c2, sizeof c2, "%.1f", half);
    std::snprintf(c3, sizeof c3, "%.1f", 2.0 + a.k);
    // The count after "coefficients" must match the values that follow: four that describe the
    // function, among them its order and its pixel range, then c1, c2 and c3, which makes 7. The
    // range ends at the aperture's own pixel count, 800 for the first.
    const std::vector<std::string> lines = {
        "begin identify leg" + k, "id leg" + k, "task identify", "image leg" + k, "units Angstroms", "features 0",
        "function legendre", "order 3", "sample *", "naverage 1", "niterate 0", "low_reject 0.", "high_reject 0.",
        "grow 0.", "coefficients 7", "2.", "3.", "1.", std::to_string(a.pixels) + ".", c1, c2, c3};
    // The first line creates the file idleg<k> and the others append to it. Each line is placed
    // inside a quoted CL string, so none may hold a double quote.
    for (size_t n = 0; n < lines.size(); ++n)
      script += "print (\"" + lines[n] + "\", " + (n == 0 ? ">" : ">>") + " \"idleg" + k + "\")\n";
    // The solution goes to a copy, so a<k>.fits keeps its linear scale. REFSPEC1 names the copy
    // itself, which sends dispcor to the database entry idleg<k> written just above.
    script += "imcopy a" + k + ".fits leg" + k + ".fits verbose-\nhedit leg" + k + ".fits REFSPEC1 leg" + k +
              " add+ ver- show- update+\n";
  }
  // database="." is the folder the script runs in, where the idleg files were printed. With
  // linearize=no the pixels are not resampled and the polynomial goes into the header, from where
  // scopy carries it into leg.fits.
  script +=
      "dispcor leg1.fits,leg2.fits,leg3.fits dleg1.fits,dleg2.fits,dleg3.fits database=\".\" linearize=no "
      "flux=no samedisp=no global=no ignoreaps=yes\n"
      "scopy \"dleg1.fits,dleg2.fits,dleg3.fits\" leg.fits format=multispec renumber=yes\n";
  const RunResult iraf = run_iraf_once(script, dir);
  if (iraf.exit_code != 0) return iraf;
  // Only the stacked files are checked, as they are the last products of their chains.
  for (const char* name : {"lin.fits", "log.fits", "leg.fits"})
    if (!std::filesystem::exists(dir / name)) return {1, iraf.out, std::string("IRAF made no ") + name + "\n" + iraf.err};
  return iraf;
}

RunResult make_axis_types(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  return run_python(R"PY(
import sys, os, warnings
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS
from astropy import units as u
warnings.simplefilter('ignore')
out = sys.argv[1]
def path(name): return os.path.join(out, name)

iy, ix = np.mgrid[0:40, 0:60]
image = (1000.0 + ix + 100.0 * iy).astype(np.float32)
for name, types, crval in (('sky.fits', ('RA---TAN', 'DEC--TAN'), (150.0, 2.2)),
                           ('galactic.fits', ('GLON-CAR', 'GLAT-CAR'), (120.0, -5.0)),
                           ('ecliptic.fits', ('ELON-SIN', 'ELAT-SIN'), (200.0, 10.0))):
    w = WCS(naxis=2)
    w.wcs.ctype = list(types)
    w.wcs.crval = list(crval)
    w.wcs.crpix = [30.5, 20.5]
    w.wcs.cdelt = [-2.0e-4, 2.0e-4]
    fits.PrimaryHDU(image, header=w.to_header()).writeto(path(name), overwrite=True)
# The sky image as imagers write it without units (degrees by the FITS rules for a celestial axis).
h = fits.getheader(path('sky.fits'))
del h['CUNIT1'], h['CUNIT2']
fits.PrimaryHDU(image, header=h).writeto(path('skybare.fits'), overwrite=True)

k = np.arange(1000)
flux = (1000.0 + 50.0 * np.sin(k / 9.0)).astype(np.float32)
w = WCS(naxis=1)
w.wcs.ctype = ['TIME']
w.wcs.cunit = ['s']
w.wcs.crval = [100.0]
w.wcs.crpix = [1.0]
w.wcs.cdelt = [2.0]
fits.PrimaryHDU(flux, header=w.to_header()).writeto(path('time.fits'), overwrite=True)
w = WCS(naxis=1)
w.wcs.ctype = ['FREQ']
w.wcs.crval = [5.0e14]
w.wcs.crpix = [1.0]
w.wcs.cdelt = [1.0e10]
fits.PrimaryHDU(flux, header=w.to_header()).writeto(path('freq.fits'), overwrite=True)

def cards(name, pairs):
    h = fits.PrimaryHDU(flux)
    for key, value in pairs: h.header[key] = value
    h.writeto(path(name), overwrite=True)

cards('lineardeg.fits', (('CTYPE1', 'LINEAR'), ('CUNIT1', 'deg'), ('CRVAL1', 150.0), ('CDELT1', 0.01), ('CRPIX1', 1.0)))
cards('wavenm.fits', (('CTYPE1', 'WAVE'), ('CUNIT1', 'nm'), ('CRVAL1', 500.0), ('CDELT1', 0.01), ('CRPIX1', 1.0)))
cards('awavA.fits', (('CTYPE1', 'AWAV'), ('CUNIT1', 'Angstrom'), ('CRVAL1', 6000.0), ('CDELT1', 0.05),
                     ('CRPIX1', 1.0)))
# astropy.wcs's wavelengths of the spectra, in Angstrom, one a line.
for name in ('wavenm.fits', 'awavA.fits'):
    h = fits.getheader(path(name))
    w = WCS(h)
    values = w.all_pix2world(np.arange(h['NAXIS1']), 0)[0] * w.wcs.cunit[0].to(u.AA)
    with open(path(name + '.angstrom'), 'w') as f:
        for v in values: f.write(repr(float(v)) + '\n')
)PY",
                    {dir.string()});
}

// Reads the side file make_axis_types writes, one number a line, so the value at index 0 belongs
// to pixel 1. Without such a file the result is empty. Reading ends at the end of the file or at
// the first text that is no number, keeping the values before it.
std::vector<double> astropy_angstrom_of(const std::filesystem::path& fits_file) {
  std::vector<double> values;
  FILE* f = std::fopen((fits_file.string() + ".angstrom").c_str(), "r");
  if (f == nullptr) return values;
  double v = 0;
  while (std::fscanf(f, "%lf", &v) == 1) values.push_back(v);
  std::fclose(f);
  return values;
}

// The folder is created first because the script only writes into it. A failed assert in the
// script ends Python with an error, and files written before that point stay in the folder, so the
// result has to be looked at before the files are used.
RunResult make_foreign_fits(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  return run_python(foreign_fits_script(), {dir.string()});
}

}  // namespace telk::testing
