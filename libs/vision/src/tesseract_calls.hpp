#pragma once
// Tesseract and Leptonica are opened when the first region is read, not linked: a session
// that never reads one does not map them (and the image libraries Leptonica brings along).
#include <leptonica/allheaders.h>
#include <tesseract/capi.h>

#include "tavro/core/result.hpp"

namespace tavro::vision {

struct TesseractCalls {
  decltype(&TessBaseAPICreate) create = nullptr;
  decltype(&TessBaseAPIDelete) destroy = nullptr;
  decltype(&TessBaseAPIEnd) end = nullptr;
  decltype(&TessBaseAPISetVariable) set_variable = nullptr;
  decltype(&TessBaseAPIInit3) init = nullptr;
  decltype(&TessBaseAPISetPageSegMode) set_page_seg_mode = nullptr;
  decltype(&TessBaseAPISetImage2) set_image = nullptr;
  decltype(&TessBaseAPIRecognize) recognize = nullptr;
  decltype(&TessBaseAPIGetIterator) get_iterator = nullptr;
  decltype(&TessResultIteratorDelete) iterator_delete = nullptr;
  decltype(&TessResultIteratorGetUTF8Text) iterator_text = nullptr;
  decltype(&TessResultIteratorNext) iterator_next = nullptr;
  decltype(&TessDeleteText) delete_text = nullptr;
  decltype(&TessMonitorCreate) monitor_create = nullptr;
  decltype(&TessMonitorDelete) monitor_delete = nullptr;
  decltype(&TessMonitorSetCancelFunc) monitor_set_cancel_func = nullptr;
  decltype(&TessMonitorSetCancelThis) monitor_set_cancel_this = nullptr;

  decltype(&pixReadMem) pix_read_mem = nullptr;
  decltype(&pixDestroy) pix_destroy = nullptr;
  decltype(&pixClone) pix_clone = nullptr;
  decltype(&pixConvertTo8) pix_convert_to_8 = nullptr;
  decltype(&pixScale) pix_scale = nullptr;
  decltype(&pixClipRectangle) pix_clip_rectangle = nullptr;
  decltype(&boxCreate) box_create = nullptr;
  decltype(&boxDestroy) box_destroy = nullptr;
  decltype(&pixGetWidth) pix_width = nullptr;
  decltype(&pixGetHeight) pix_height = nullptr;
  decltype(&pixGetWpl) pix_wpl = nullptr;
  decltype(&pixGetData) pix_data = nullptr;

  // OpenMP's, when Tesseract was built with it; null otherwise.
  void (*omp_set_max_active_levels)(int) = nullptr;
  int (*omp_get_max_active_levels)() = nullptr;
};

// Opens the libraries once per process; later calls answer the first outcome.
Result<const TesseractCalls*> tesseract_calls();

}  // namespace tavro::vision
