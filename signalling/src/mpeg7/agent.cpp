/*
 * Pairs each RECORD_EXTERN of the agent and name header with its RECORD_INSTANTIATE.
 */
#include "signalling/src/mpeg7/agent.hpp"

RECORD_INSTANTIATE(signalling::mpeg7::AgentMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::NameComponentMpeg7);
RECORD_INSTANTIATE(signalling::mpeg7::PersonNameMpeg7);
