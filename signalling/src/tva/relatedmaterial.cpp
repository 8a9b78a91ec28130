/*
 * Instantiates the related material records that relatedmaterial.hpp declares with RECORD_EXTERN.
 * Templated records appear twice, once for TvaNames and once for PlainNames; records shared by
 * both forms appear once.
 */
#include "signalling/src/tva/relatedmaterial.hpp"

RECORD_INSTANTIATE(signalling::tva::AVAttributesTva);
RECORD_INSTANTIATE(signalling::tva::AVAttributes);
RECORD_INSTANTIATE(signalling::tva::StillPictureFormatTva);
RECORD_INSTANTIATE(signalling::tva::StillPictureFormat);
RECORD_INSTANTIATE(signalling::tva::TVAExtendedURI);
RECORD_INSTANTIATE(signalling::tva::SegmentReference);
RECORD_INSTANTIATE(signalling::tva::SocialMediaReference);
RECORD_INSTANTIATE(signalling::tva::TVAMediaLocatorTva);
RECORD_INSTANTIATE(signalling::tva::TVAMediaLocator);
RECORD_INSTANTIATE(signalling::tva::RelatedMaterialTva);
RECORD_INSTANTIATE(signalling::tva::RelatedMaterial);
