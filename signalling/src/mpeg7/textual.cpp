/*
 * Instantiates the five text, title and language records that textual.hpp announces with
 * RECORD_EXTERN.
 */
#include "signalling/src/mpeg7/textual.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::Textual);
RECORD_INSTANTIATE(signalling::mpeg7::TextualMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::TextualBaseMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::TitleMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::ExtendedLanguageMpeg7);
