CREATE TABLE gold.ident_full (
    a integer
);
ALTER TABLE ONLY gold.ident_full ALTER COLUMN a SET (pg_attver=N);

ALTER TABLE ONLY gold.ident_full REPLICA IDENTITY FULL;
