// The maker's links and the Help dialog's Support text are build-time settings, kept with the rest of the
// build configuration.
import config from '../../../config/page.json';

export const makerWebsite: string = config.makerWebsite;
export const supportEmail: string = config.supportEmail;
// The Support text names the address as {supportEmail}, so the address is written in one place only.
export const supportSection: string = config.supportSection.replaceAll('{supportEmail}', config.supportEmail);
