CREATE TABLE gold.collated (
    c text COLLATE pg_catalog."C",
    p character varying(20) NOT NULL COLLATE pg_catalog."POSIX",
    q text COLLATE gold."Case Coll",
    d text
);
ALTER TABLE ONLY gold.collated ALTER COLUMN c SET (pg_attver=N);
ALTER TABLE ONLY gold.collated ALTER COLUMN p SET (pg_attver=N);
ALTER TABLE ONLY gold.collated ALTER COLUMN q SET (pg_attver=N);
ALTER TABLE ONLY gold.collated ALTER COLUMN d SET (pg_attver=N);
