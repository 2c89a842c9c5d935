/*
 * Resolves the Tesseract and Leptonica functions at run time into one table of typed pointers. The
 * first call to tesseract_calls opens the library and binds every name; the outcome, table or
 * error, is then kept in a static. Callers share that one read-only table and reach both libraries
 * through it. The OpenMP pair is the only optional part, so it has to be tested for null before
 * use.
 */
#include "tesseract_calls.hpp"

#include <string>

#include "tavro/core/system_library.hpp"

namespace tavro::vision {
namespace {

Result<TesseractCalls> open_tesseract() {
  auto lib = SystemLibrary::open(TAVRO_TESSERACT_SONAME);
  if (!lib) return fail("Tesseract indisponível: " + lib.error());
  // Leptonica and OpenMP are found through Tesseract, which depends on them.
  TesseractCalls c;
  // The chain stops at the first name that does not bind, leaving the later pointers null. That is
  // why a partly filled table is never returned. A function added to the struct needs its own bind
  // here, or it stays null without any error.
  const bool all =
      lib->bind(c.create, "TessBaseAPICreate") && lib->bind(c.destroy, "TessBaseAPIDelete") &&
      lib->bind(c.end, "TessBaseAPIEnd") && lib->bind(c.set_variable, "TessBaseAPISetVariable") &&
      lib->bind(c.init, "TessBaseAPIInit3") && lib->bind(c.set_page_seg_mode, "TessBaseAPISetPageSegMode") &&
      lib->bind(c.set_image, "TessBaseAPISetImage2") && lib->bind(c.recognize, "TessBaseAPIRecognize") &&
      lib->bind(c.get_iterator, "TessBaseAPIGetIterator") && lib->bind(c.iterator_delete, "TessResultIteratorDelete") &&
      lib->bind(c.iterator_text, "TessResultIteratorGetUTF8Text") &&
      lib->bind(c.iterator_next, "TessResultIteratorNext") && lib->bind(c.delete_text, "TessDeleteText") &&
      lib->bind(c.monitor_create, "TessMonitorCreate") && lib->bind(c.monitor_delete, "TessMonitorDelete") &&
      lib->bind(c.monitor_set_cancel_func, "TessMonitorSetCancelFunc") &&
      lib->bind(c.monitor_set_cancel_this, "TessMonitorSetCancelThis") &&
      lib->bind(c.pix_read_mem, "pixReadMem") && lib->bind(c.pix_destroy, "pixDestroy") &&
      lib->bind(c.pix_clone, "pixClone") && lib->bind(c.pix_convert_to_8, "pixConvertTo8") &&
      lib->bind(c.pix_scale, "pixScale") &&
      lib->bind(c.pix_clip_rectangle, "pixClipRectangle") && lib->bind(c.box_create, "boxCreate") &&
      lib->bind(c.box_destroy, "boxDestroy") && lib->bind(c.pix_width, "pixGetWidth") &&
      lib->bind(c.pix_height, "pixGetHeight") && lib->bind(c.pix_wpl, "pixGetWpl") &&
      lib->bind(c.pix_data, "pixGetData");
  if (!all)
    return fail(std::string("Tesseract indisponível: " TAVRO_TESSERACT_SONAME " não tem uma função que o programa usa"));
  // The two are kept or dropped together: if only the setter binds, it is reset to null as well,
  // so a caller never has one without the other.
  if (!lib->bind(c.omp_set_max_active_levels, "omp_set_max_active_levels") ||
      !lib->bind(c.omp_get_max_active_levels, "omp_get_max_active_levels")) {
    c.omp_set_max_active_levels = nullptr;
    c.omp_get_max_active_levels = nullptr;
  }
  return c;
}

}  // namespace

Result<const TesseractCalls*> tesseract_calls() {
  // The language runs this initialiser once even when several threads arrive together. A failure
  // is kept too, so a Tesseract installed while the program runs is noticed only after a restart.
  static const Result<TesseractCalls> calls = open_tesseract();
  if (!calls) return fail(calls.error());
  // Points into the static above, so it stays valid after the call and the caller must not free
  // it.
  return &*calls;
}

}  // namespace tavro::vision
