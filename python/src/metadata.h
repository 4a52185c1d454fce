// Metadata between the one-call layer's record and plain dicts: what a
// decode found, and the chunks an encode writes.  The dict's keys are
// described in lumora/__init__.py (METADATA_KEYS).
#ifndef LUMORA_PYTHON_METADATA_H
#define LUMORA_PYTHON_METADATA_H

#include "image/lumora/image.h"

#include <pybind11/pybind11.h>

#include <deque>
#include <string>
#include <vector>

namespace lumora_python {

namespace py = pybind11;

py::dict metadata_to_dict(const lumora_metadata &m);

// The fields lumora_info and lumora_metadata share (the chunk that governs
// colour, cICP, mDCV, cLLI, the Exif orientation) into `d`.
void colour_volume_into(py::dict &d, lumora_color_source source, int has_cicp,
                        const lumora_cicp &cicp, int has_mdcv, const lumora_mdcv &mdcv,
                        int has_clli, const lumora_clli &clli, int exif_orientation);

template <class Record>
void colour_volume_into(py::dict &d, const Record &r) {
    colour_volume_into(d, r.color_source, r.has_cicp, r.cicp, r.has_mdcv, r.mdcv, r.has_clli,
                       r.clli, r.exif_orientation);
}

// A lumora_metadata built from a dict, with the storage its pointers point
// into (filled with the interpreter lock held, read by the encode after it
// is released).
struct MetadataStore {
    lumora_metadata record;
    std::deque<std::string> strings;  // a deque: growing never moves them
    std::vector<lumora_text> texts;
    std::vector<lumora_chunk> chunks;
    std::vector<lumora_rgb8> palette;
    std::string palette_alpha;
    std::vector<uint16_t> histogram;
    std::deque<std::vector<lumora_palette_entry>> entries;
    std::vector<lumora_suggested_palette> suggested;
};

// Fills `store` from `dict`; a key or value the encoder cannot take raises
// TypeError or ValueError naming it.
void metadata_from_dict(py::handle dict, MetadataStore &store);

}  // namespace lumora_python

#endif
