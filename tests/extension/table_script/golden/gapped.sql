CREATE TABLE gold.gapped (
    a integer,
    c integer
);
ALTER TABLE ONLY gold.gapped ALTER COLUMN a SET (pg_attver=N);
ALTER TABLE ONLY gold.gapped ALTER COLUMN c SET (pg_attver=N);
ALTER TABLE ONLY gold.gapped ALTER COLUMN c SET DEFAULT 3;
